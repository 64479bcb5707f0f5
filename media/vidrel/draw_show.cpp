/*
 * Wraps one display card per CDrawShow and forwards the player's calls to the display library
 * through IDisplay. Create must succeed before the other card calls do anything; until then, and
 * after CloseCard, they return -100. A picture goes through FillPlanar to the library's fill and
 * show calls, and LibraryDisplay repacks planes on the way when their strides do not suit the
 * library.
 */
#include "draw_show.h"

#include <cstring>
#include <vector>

#include "glimra.h"

namespace vidrel {

int CDrawShow::Create(const void* monitor, int width, int height, int kind, int mode, HWND window) {
    if (!window) return -100;
    // The old card goes first, so a failed creation leaves the object without a card rather than
    // with the earlier one.
    CloseCard();
    card_ = display_->CreateCard(monitor, width, height, kind, mode, window);
    return card_ ? 0 : -1;
}

int CDrawShow::FillPlanar(const uint8_t* const planes[3], const int strides[3], RECT dst,
                          RECT src) {
    if (!card_) return -100;
    long r = display_->FillCardYUV2(card_, planes[0], planes[1], planes[2], strides, &dst, &src);
    // A failed fill returns the library's code and skips the show.
    if (r != 0) return int(r);
    return int(display_->ShowCard(card_));
}

void CDrawShow::CloseCard() {
    if (card_) display_->CloseCard(card_);
    card_ = nullptr;
}

int CDrawShow::SetDrawFun(QIV_DrawFun fun, void* user) {
    if (!card_) return -100;
    display_->SetCardSurfaceDC_CB(card_, fun, user);
    return 0;
}

int CDrawShow::SetZoom(RECT* source) {
    if (!card_) return -100;
    display_->SetDigitalZoom(card_, source);
    return 0;
}

int CDrawShow::SetAspectMode(int mode) {
    if (!card_) return -100;
    display_->SetRateMode(card_, unsigned(mode));
    return 0;
}

int CDrawShow::GetAspectMode(int* mode) {
    if (!card_) return -100;
    *mode = int(display_->GetRateMode(card_));
    return 0;
}

int CDrawShow::Capture(const char* path, int type, QIV_SnapshotFun done, void* user) {
    if (!card_) return -100;
    return int(display_->CaptureVideo2(card_, path, type, done, user));
}

int CDrawShow::Refresh() {
    if (!card_) return -100;
    return display_->RefreshCard(card_);
}

namespace {

// The display library reads both chroma planes with half the luma stride;
// pictures laid out otherwise are repacked that way first.
bool chroma_fits(const int strides[3]) {
    return strides[1] == strides[0] / 2 && strides[2] == strides[1];
}

class LibraryDisplay : public IDisplay {
public:
    Card CreateCard(const void* monitor, long width, long height, long kind, long mode,
                    HWND window) override {
        return ::CreateCard(static_cast<const ST_MONITOR_INFO*>(monitor), width, height, kind, mode,
                            window);
    }

    long FillCardYUV2(Card card, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                      const int strides[3], RECT* dst, RECT* src) override {
        // Null planes or a null source rectangle go straight to the library, since the repacking
        // below would read through them.
        if (!y || !u || !v || !src || chroma_fits(strides))
            return ::FillCardYUV2(show(card), y, u, v, strides[0], dst, src);
        const int w = src->right, h = src->bottom;
        // Each row must hold the bytes copied from it, or the copies would read past its end.
        // Chroma widths round up: a picture 5 wide needs 3 chroma bytes a row.
        if (w <= 0 || h <= 0 || strides[0] < w || strides[1] < (w + 1) / 2 ||
            strides[2] < (w + 1) / 2)
            return -1;
        // The luma pitch is rounded up to even so that half of it is exactly the chroma pitch. A
        // 5x3 picture gets pitch 6, half 3 and 2 chroma rows: 18 luma bytes plus 2 x 6 chroma
        // bytes, 30 in all.
        const size_t pitch = size_t(w + 1) & ~size_t(1), half = pitch / 2;
        const size_t ch = size_t(h + 1) / 2;
        std::vector<uint8_t> packed(pitch * size_t(h) + 2 * half * ch);
        uint8_t* pu = packed.data() + pitch * size_t(h);
        uint8_t* pv = pu + half * ch;
        for (int r = 0; r < h; ++r)
            std::memcpy(packed.data() + pitch * size_t(r), y + size_t(r) * size_t(strides[0]),
                        size_t(w));
        // U lies directly after the luma plane and V directly after U, both with the same pitch.
        for (size_t r = 0; r < ch; ++r) {
            std::memcpy(pu + half * r, u + r * size_t(strides[1]), size_t(w + 1) / 2);
            std::memcpy(pv + half * r, v + r * size_t(strides[2]), size_t(w + 1) / 2);
        }
        return ::FillCardYUV2(show(card), packed.data(), pu, pv, long(pitch), dst, src);
    }

    long ShowCard(Card card) override { return ::ShowCard(show(card)); }
    long CloseCard(Card card) override { return ::CloseCard(show(card)); }
    long SetCardSurfaceDC_CB(Card card, QIV_DrawFun fun, void* user) override {
        return ::SetCardSurfaceDC_CB(show(card), fun, user);
    }
    long SetDigitalZoom(Card card, RECT* source) override {
        return ::SetDigitalZoom(show(card), source);
    }
    long SetRateMode(Card card, unsigned long mode) override {
        return ::SetRateMode(show(card), mode);
    }
    unsigned long GetRateMode(Card card) override { return ::GetRateMode(show(card)); }
    long CaptureVideo2(Card card, const char* path, int type, QIV_SnapshotFun done,
                       void* user) override {
        return ::CaptureVideo2(show(card), path, type, done, user);
    }
    int RefreshCard(Card card) override { return ::RefreshCard(show(card)); }

private:
    static IVideoShow* show(Card card) { return static_cast<IVideoShow*>(card); }
};

}  // namespace

IDisplay* library_display() {
    // One instance serves the whole process, built on the first call; callers must not delete it.
    static LibraryDisplay display;
    return &display;
}

}  // namespace vidrel
