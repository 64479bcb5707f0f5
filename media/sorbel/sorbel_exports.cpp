// The exported entry points: the factory pair and the interface's special members.
#include <new>

#include "shader_impl.h"

CSorbel* CreateShaderObject() { return new (std::nothrow) sorbel::CShaderImpl(); }

int DestroyShaderObject(CSorbel* object) {
    if (!object) return 0;
    if (auto impl = dynamic_cast<sorbel::CShaderImpl*>(object)) impl->ReleaseGl();
    delete object;
    return 0;
}

const char* ShaderObjectLog(CSorbel* object) {
    auto impl = dynamic_cast<sorbel::CShaderImpl*>(object);
    return impl ? impl->log().c_str() : "";
}
