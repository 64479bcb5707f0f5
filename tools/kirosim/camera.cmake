# The simulated camera: the device end of an established link, and its LAN front.
list(APPEND KIROSIM_CAMERA_SOURCES camera.cpp)
list(APPEND KIROSIM_CAMERA_LIBS stravik_linkwire)
