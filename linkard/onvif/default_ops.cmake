# Writes a weak default for every service operation declared in soapStub.h, so that a
# server implements only the operations it serves; the others answer with a SOAP fault.
file(STRINGS ${STUB} decls REGEX "^ *SOAP_FMAC5 int SOAP_FMAC6 (__[A-Za-z0-9_]+|SOAP_ENV__Fault)\\(struct soap\\*")
set(body "#include \"soapH.h\"\n")
foreach(d IN LISTS decls)
    string(STRIP "${d}" d)
    string(REGEX REPLACE ";$" "" d "${d}")
    string(REPLACE "(struct soap*" "(struct soap *soap" d "${d}")
    string(APPEND body "__attribute__((weak)) ${d}\n{ return soap_receiver_fault(soap, \"Operation not supported\", NULL); }\n")
endforeach()
file(WRITE ${OUT}.tmp "${body}")
file(RENAME ${OUT}.tmp ${OUT})
