/*
 * Puts a failed file write into words and merges failures that follow each other closely into one
 * notice. WriteFailureNotices::Add files the failure under its kind, then builds the whole notice
 * anew: UnbrokenName guards the channel names, and WriteFailureText sets their list and the reason
 * into the sentence. NoticeAsRead undoes the guarding.
 */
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

std::string UnbrokenName(const std::string& name) {
    static const std::string kJoiner = "\xE2\x81\xA0", kNoBreakSpace = "\xC2\xA0";
    std::string out;
    size_t i = 0;
    while (i < name.size()) {
        // One character: a UTF-8 sequence whole, or a stray byte alone.
        const auto lead = uint8_t(name[i]);
        // The lead byte's high bits give the length: 0xE9 >> 4 is 14, so three bytes. A
        // continuation byte in this place counts as one.
        size_t n = lead < 0x80         ? 1
                   : (lead >> 5) == 6  ? 2
                   : (lead >> 4) == 14 ? 3
                   : (lead >> 3) == 30 ? 4
                                       : 1;
        // A sequence cut short by the name's end goes byte by byte; this also keeps the check
        // below inside the string.
        if (i + n > name.size()) n = 1;
        for (size_t k = 1; k < n; ++k)
            if ((uint8_t(name[i + k]) & 0xC0) != 0x80) n = 1;
        if (!out.empty()) out += kJoiner;
        out += name[i] == ' ' ? kNoBreakSpace : name.substr(i, n);
        i += n;
    }
    return out;
}

std::string NoticeAsRead(const std::string& notice) {
    std::string read;
    for (size_t i = 0; i < notice.size(); ++i) {
        if (notice.compare(i, 3, "\xE2\x81\xA0") == 0) {
            // Two here and one from the loop step over the joiner's three bytes.
            i += 2;
        } else if (notice.compare(i, 2, "\xC2\xA0") == 0) {
            read += ' ';
            ++i;
        } else {
            read += notice[i];
        }
    }
    return read;
}

std::string WriteFailureNotices::Add(int text, const std::string& channel, int why,
                                     int64_t now_ms) {
    // Told together while the notice of the last one is up; a later one starts afresh.
    if (kinds_.empty() || now_ms - last_ms_ > kTogetherMs || now_ms < last_ms_) kinds_.clear();
    // Each failure restarts the window: failures at 0, 4000 and 8000 ms all share one notice.
    last_ms_ = now_ms;
    auto kind = std::find_if(kinds_.begin(), kinds_.end(),
                             [&](const Kind& k) { return k.text == text && k.why == why; });
    if (kind == kinds_.end()) kind = kinds_.insert(kinds_.end(), Kind{text, why, {}});
    // A channel failing again in the same way is named once.
    if (std::find(kind->channels.begin(), kind->channels.end(), channel) == kind->channels.end())
        kind->channels.push_back(channel);
    std::string notice;
    for (const Kind& k : kinds_) {
        std::string names;
        for (const std::string& channel : k.channels) {
            const std::string c = UnbrokenName(channel);
            // The list grows from the left: the third name is joined to the finished text of the
            // first two.
            names = names.empty() ? c : FilledText(kTextListOfTwo, {{'X', names}, {'Y', c}});
        }
        if (!notice.empty()) notice += "\n";
        notice += WriteFailureText(k.text, names, k.why);
    }
    return notice;
}
