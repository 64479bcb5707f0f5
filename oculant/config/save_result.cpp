/*
 * Turns request outcomes and page states into texts for the operator. AnswerReason supplies the
 * reason for a failure; StatusLine sets it into a longer sentence, and SaveDetail shows it as a
 * line of its own beside the headline from SaveHeadline.
 */
#include "save_result.h"

#include "language.h"

namespace config {
namespace {

// Replaces only the first "%1"; a text without one comes back unchanged and the argument is
// dropped.
std::string With(int text, const std::string& arg) {
    std::string t = GetXmlString(text);
    const size_t at = t.find("%1");
    if (at != std::string::npos) t.replace(at, 2, arg);
    return t;
}

}  // namespace

std::string AnswerReason(const Answer& answer) {
    switch (answer.outcome) {
        case Outcome::kOk:
            return {};
        case Outcome::kNotConnected:
            return GetXmlString(kTextNotConnected);
        case Outcome::kNoAnswer:
            return GetXmlString(kTextNoAnswer);
        case Outcome::kRefused:
            // An error of 0 means there is no code to name, so the text without a number is used;
            // -4 is shown as "-4".
            return answer.error ? With(kTextRefusedCode, std::to_string(answer.error))
                                : GetXmlString(kTextRefused);
        case Outcome::kNotServed:
            return GetXmlString(kTextNotServed);
        case Outcome::kNoRight:
            return GetXmlString(kTextNoRightReason);
        case Outcome::kBadRecord:
            return GetXmlString(kTextBadRecord);
        case Outcome::kBadAnswer:
            return GetXmlString(kTextBadAnswer);
    }
    return {};
}

std::string StatusLine(const PageStatus& status) {
    switch (status.state) {
        case PageState::kNotLoaded:
            // Checked before the answer, so this reason is shown even when the request itself went
            // well.
            if (status.unshown) return With(kTextNotLoaded, GetXmlString(status.unshown));
            return status.answer.ok() ? std::string()
                                      : With(kTextNotLoaded, AnswerReason(status.answer));
        case PageState::kLoading:
            return GetXmlString(kTextLoading);
        case PageState::kLoaded:
            return {};
        case PageState::kSaving:
            return GetXmlString(kTextSaving);
        case PageState::kSaved:
            return GetXmlString(kTextSaved);
        case PageState::kFailed:
            return With(kTextNotSaved, AnswerReason(status.answer));
    }
    return {};
}

std::string SaveHeadline(const Answer& answer) {
    return GetXmlString(answer.ok() ? kTextSaveOk : kTextSaveFailed);
}

std::string SaveDetail(const Answer& answer) {
    // A line of its own starts with a capital (the reasons end sentences).
    std::string reason = AnswerReason(answer);
    // Only ASCII letters change: 'a' (97) becomes 'A' (65). Any other first byte, such as the
    // start of a multi-byte character, stays as it is.
    if (!reason.empty() && reason[0] >= 'a' && reason[0] <= 'z') reason[0] = char(reason[0] - 32);
    return reason;
}

}  // namespace config
