#include "write_failure.h"

#include <algorithm>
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

std::string WriteFailureNotices::Add(int text, const std::string& channel, int why,
                                     int64_t now_ms) {
    // Told together while the notice of the last one is up; a later one starts afresh.
    if (kinds_.empty() || now_ms - last_ms_ > kTogetherMs || now_ms < last_ms_) kinds_.clear();
    last_ms_ = now_ms;
    auto kind = std::find_if(kinds_.begin(), kinds_.end(),
                             [&](const Kind& k) { return k.text == text && k.why == why; });
    if (kind == kinds_.end()) kind = kinds_.insert(kinds_.end(), Kind{text, why, {}});
    if (std::find(kind->channels.begin(), kind->channels.end(), channel) == kind->channels.end())
        kind->channels.push_back(channel);
    std::string notice;
    for (const Kind& k : kinds_) {
        std::string names;
        for (const std::string& c : k.channels)
            names = names.empty() ? c : FilledText(kTextListOfTwo, {{'X', names}, {'Y', c}});
        if (!notice.empty()) notice += "\n";
        notice += WriteFailureText(k.text, names, k.why);
    }
    return notice;
}
