#include "write_failure.h"

#include <cerrno>
#include <cstring>

#include "language.h"

std::string WriteFailureReason(int why) {
    switch (why) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return GetXmlString(kTextWhyDiskFull);
        case EROFS:
            return GetXmlString(kTextWhyReadOnly);
        case EACCES:
        case EPERM:
            return GetXmlString(kTextWhyNoPermission);
        case ENOENT:
        case ENOTDIR:
        case kWhyFolderNotMade:
            return GetXmlString(kTextWhyNoFolder);
        case kWhyStreamEnded:
            return GetXmlString(kTextWhyStreamEnded);
        case kWhyRefused:
            return GetXmlString(kTextWhyRefused);
        default:
            return FilledText(kTextWhySystem,
                              {{'X', std::to_string(why) + ", " + std::strerror(why)}});
    }
}

std::string WriteFailureText(int text, const std::string& channel, int why) {
    return FilledText(text, {{'Y', channel}, {'X', WriteFailureReason(why)}});
}
