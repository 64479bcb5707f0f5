/*
 * Passes audio blocks to the audio layer and keeps the format its handle was opened with. Input
 * compares that format with each block's and goes through Open again when they no longer match.
 */
#include "audio_codec.h"

namespace vidrel {

int CAudioCodec::Open(const ST_FF_AUDIO_FORMAT* format) {
    if (!format) return -100;
    Close();
    // Set before the attempt: after a refused format, Input still passes its guard.
    opened_ = true;
    handle_ = FFOpenAudio(format);
    if (!handle_) return -1;
    format_ = *format;
    return 0;
}

int CAudioCodec::Input(const ST_FF_AUDIO_FORMAT* f, const void* data, int length) {
    if (!f || !data || length <= 0 || (!handle_ && !opened_)) return -100;
    // A failed reopen leaves the output closed; the next block tries again.
    if (!handle_ || f->codec != format_.codec || f->channels != format_.channels ||
        f->sample_rate != format_.sample_rate || f->bits != format_.bits ||
        f->block > format_.block) {
        if (Open(f) != 0) return -1;
    }
    return int(FFInputAudio(handle_, data, length));
}

void CAudioCodec::Close() {
    if (handle_) FFCloseAudio(handle_);
    handle_ = nullptr;
}

}  // namespace vidrel
