// The one namespace table of the ONVIF bindings (the generated .nsmap files all hold it).
#include "wsdd.nsmap"
