# The SOAP bindings of the ONVIF services, generated into the build tree once per tree.
# One soapcpp2 run gives both sides: the client calls for linkard_onvif and the server
# dispatch for the device simulator share one serializer unit (soapC.cpp, the costly one).
set(ONVIF_SCHEMA_DIR ${CMAKE_CURRENT_LIST_DIR}/../../../shared/onvif)
set(ONVIF_GEN_ROOT ${CMAKE_BINARY_DIR}/onvif_bindings)
set(ONVIF_GEN ${ONVIF_GEN_ROOT}/both)
set(ONVIF_GEN_OUTPUTS ${ONVIF_GEN}/soapC.cpp ${ONVIF_GEN}/soapClient.cpp ${ONVIF_GEN}/soapServer.cpp
    ${ONVIF_GEN}/soapH.h ${ONVIF_GEN}/soapStub.h ${ONVIF_GEN}/wsdd.nsmap)
file(GLOB_RECURSE ONVIF_SCHEMAS CONFIGURE_DEPENDS ${ONVIF_SCHEMA_DIR}/*.wsdl ${ONVIF_SCHEMA_DIR}/*.xsd)
add_custom_command(
    OUTPUT ${ONVIF_GEN_OUTPUTS}
    COMMAND ${ONVIF_SCHEMA_DIR}/generate.sh ${ONVIF_GEN_ROOT} min
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ONVIF_GEN}
    COMMAND soapcpp2 -2 -x -L -w -c++11 -d ${ONVIF_GEN}
            -I${ONVIF_GEN_ROOT}/import-override:/usr/share/gsoap/import:/usr/share/gsoap
            ${ONVIF_GEN_ROOT}/onvif_client.h > ${ONVIF_GEN_ROOT}/soapcpp2.log
    COMMAND ${CMAKE_COMMAND} -DSTUB=${ONVIF_GEN}/soapStub.h -DOUT=${ONVIF_GEN}/soapDefaultOps.cpp
            -P ${CMAKE_CURRENT_LIST_DIR}/default_ops.cmake
    DEPENDS ${ONVIF_SCHEMA_DIR}/generate.sh ${ONVIF_SCHEMAS} ${CMAKE_CURRENT_LIST_DIR}/default_ops.cmake
    WORKING_DIRECTORY ${ONVIF_GEN_ROOT}
    COMMENT "Generating the ONVIF SOAP bindings"
    VERBATIM)
set_source_files_properties(${ONVIF_GEN}/soapDefaultOps.cpp PROPERTIES GENERATED TRUE)

pkg_check_modules(GSOAP REQUIRED IMPORTED_TARGET gsoap++)

# Generated and foreign code: no -Werror; built lean (no debug info) because soapC.cpp
# dominates the build of the whole suite.
add_library(onvif_bindings STATIC
    ${ONVIF_GEN}/soapC.cpp ${ONVIF_GEN}/soapClient.cpp ${CMAKE_CURRENT_LIST_DIR}/soap_namespaces.cpp
    /usr/share/gsoap/custom/struct_timeval.c)
set_source_files_properties(/usr/share/gsoap/custom/struct_timeval.c PROPERTIES LANGUAGE CXX)
target_include_directories(onvif_bindings SYSTEM PUBLIC ${ONVIF_GEN} /usr/share/gsoap/plugin /usr/share/gsoap)
target_compile_options(onvif_bindings PRIVATE -O1 -g0 -w)
target_link_libraries(onvif_bindings PUBLIC PkgConfig::GSOAP Threads::Threads)

# Server dispatch, used only by the device simulator. Operations it does not implement
# answer with a fault through weak defaults.
add_library(onvif_bindings_server STATIC ${ONVIF_GEN}/soapServer.cpp ${ONVIF_GEN}/soapDefaultOps.cpp)
target_compile_options(onvif_bindings_server PRIVATE -O1 -g0 -w)
target_link_libraries(onvif_bindings_server PUBLIC onvif_bindings)
# libgsoap++ calls back into the generated unit (soap_getelement, soap_delelement, ...),
# so its symbols keep default visibility.
set_target_properties(onvif_bindings onvif_bindings_server PROPERTIES
    CXX_VISIBILITY_PRESET default VISIBILITY_INLINES_HIDDEN OFF)
# The namespace table is referenced only from libgsoap++, after the archives in the link line.
target_link_options(onvif_bindings INTERFACE "LINKER:--undefined=namespaces")
