/*
 * Shows still pictures and plays GIF animations in a widget, and draws a still picture into a
 * rectangle. Loading walks a GIF's blocks for its frames; more than one frame makes a movie, while
 * a single frame or another format is decoded as a still. Draw starts the show: a frame is painted
 * on a canvas, and a timer set from that frame's delay brings the next. Painting the widget only
 * copies the canvas, so Load must succeed before Draw shows anything.
 */
#include "picture_ex.h"

#include <QBuffer>
#include <QFile>
#include <QMovie>
#include <QPainter>

#include "base/byte_reader.h"

namespace {

// Length of a chain of sub-blocks starting at off, or 0 when it runs past the data.
size_t SubBlocks(const uint8_t* d, size_t size, size_t off) {
    // A sub-block is a length byte and that many data bytes; a zero length ends the chain and is
    // counted. The bytes 02 AA BB 00 give 4.
    size_t at = off;
    while (at < size) {
        const size_t n = d[at];
        if (n == 0) return at - off + 1;
        at += n + 1;
    }
    return 0;
}

// Length of the block at off, or 0 when unknown or running past the data.
size_t BlockLength(const uint8_t* d, size_t size, size_t off) {
    if (off >= size) return 0;
    size_t head = 0;
    if (d[off] == 0x3B) return 1;
    if (d[off] == 0x2C) {
        if (off + 10 > size) return 0;
        const uint8_t flags = d[off + 9];
        // With the top bit set, a colour table of 3 * 2^(n+1) bytes follows: flags 0x81 give 12
        // bytes, so head is 10 + 12 + 1 = 23.
        head = 10 + ((flags & 0x80) ? 3u * (2u << (flags & 7)) : 0) + 1;  // + LZW code size
    } else if (d[off] == 0x21 && off + 1 < size) {
        switch (d[off + 1]) {
            case 0xF9:
                // Fixed length with its terminator, so no chain is walked. The check also covers
                // the delay bytes GifWalkFrames reads from this block.
                return off + 8 <= size ? 8 : 0;
            case 0xFF:
                head = 14;
                break;
            case 0xFE:
                head = 2;
                break;
            case 0x01:
                head = 15;
                break;
            default:
                return 0;
        }
    } else {
        return 0;
    }
    // Checked before the chain is walked; a head ending exactly at the data's end passes here, but
    // SubBlocks then gives 0.
    if (off + head > size) return 0;
    const size_t sub = SubBlocks(d, size, off + head);
    return sub ? head + sub : 0;
}

}  // namespace

std::vector<GifFrameInfo> GifWalkFrames(const uint8_t* d, size_t size) {
    std::vector<GifFrameInfo> frames;
    // The signature and screen descriptor take 13 bytes, so d[10] below can be read.
    if (size < 13 || d[0] != 'G' || d[1] != 'I' || d[2] != 'F') return frames;
    size_t off = 13 + ((d[10] & 0x80) ? 3u * (2u << (d[10] & 7)) : 0);
    // Holds a control block's delay and disposal until the graphic block they belong to arrives.
    GifFrameInfo pending;
    bool haveControl = false;
    while (off < size) {
        const size_t len = BlockLength(d, size, off);
        // A damaged or cut-off block ends the walk, but the frames found before it are kept.
        if (len == 0 || off + len > size || d[off] == 0x3B) break;
        if (d[off] == 0x21 && d[off + 1] == 0xF9) {
            pending.delay = base::le16(d + off + 4);
            // Bits 2 to 4 hold the disposal: 0x09 gives 2.
            pending.disposal = (d[off + 3] >> 2) & 7;
            haveControl = true;
        } else if (d[off] == 0x2C || (d[off] == 0x21 && d[off + 1] == 0x01)) {
            // A plain text block counts as a frame too, with its area left at zero.
            if (d[off] == 0x2C) {
                pending.left = base::le16(d + off + 1);
                pending.top = base::le16(d + off + 3);
                pending.width = base::le16(d + off + 5);
                pending.height = base::le16(d + off + 7);
            }
            if (!haveControl) pending.delay = -1, pending.disposal = 0;
            frames.push_back(pending);
            // A control block serves one graphic block only, so the next frame starts from the
            // defaults.
            pending = GifFrameInfo();
            haveControl = false;
        }
        off += len;
    }
    return frames;
}

// A delay of 4, or -1 for none, gives 100 ms; 5 gives 50 ms.
int GifFrameMs(int delay) { return delay < 5 ? 100 : delay * 10; }

CPictureEx::CPictureEx(QWidget* parent) : QWidget(parent) {
    // Single shot because each frame has its own delay; ShowFrame starts the timer again.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // Still the frame on show: its disposal must be done before frame_ moves on.
        const GifFrameInfo& f = frames_[size_t(frame_)];
        // Disposal 2 clears the frame's area; 3 is handled by drawing each
        // frame onto the canvas only where it covers.
        if (f.disposal == 2) {
            QPainter p(&canvas_);
            p.fillRect(QRect(f.left, f.top, f.width, f.height), palette().color(QPalette::Button));
        }
        frame_ = (frame_ + 1) % int(frames_.size());
        // A new round starts on a cleared canvas, so nothing of the last frame shows through.
        if (frame_ == 0) canvas_.fill(palette().color(QPalette::Button));
        ShowFrame();
    });
}

CPictureEx::~CPictureEx() { UnLoad(); }

bool CPictureEx::Load(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray all = f.readAll();
    return Load(reinterpret_cast<const uint8_t*>(all.constData()), size_t(all.size()));
}

bool CPictureEx::Load(const uint8_t* data, size_t size) {
    // The old picture goes first, so after a failure nothing counts as loaded.
    UnLoad();
    if (!data || size == 0) return false;
    // A copy, as the movie goes on reading these bytes after the caller's data may be gone.
    bytes_ = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    const bool gif = size >= 3 && data[0] == 'G' && data[1] == 'I' && data[2] == 'F';
    if (gif) {
        frames_ = GifWalkFrames(data, size);
        if (frames_.empty()) return false;
    }
    if (frames_.size() > 1) {
        buffer_ = std::make_unique<QBuffer>(&bytes_);
        buffer_->open(QIODevice::ReadOnly);
        movie_ = std::make_unique<QMovie>(buffer_.get(), QByteArray("gif"));
        movie_->setCacheMode(QMovie::CacheAll);
        if (!movie_->isValid() || !movie_->jumpToFrame(0)) {
            UnLoad();
            return false;
        }
        // The size comes from the file's screen descriptor; GifWalkFrames has already made sure of
        // these bytes.
        size_ = QSize(base::le16(data + 6), base::le16(data + 8));
    } else {
        if (!still_.loadFromData(bytes_)) {
            UnLoad();
            return false;
        }
        size_ = still_.size();
    }
    resize(size_);
    canvas_ = QImage(size_, QImage::Format_RGB32);
    canvas_.fill(palette().color(QPalette::Button));
    loaded_ = true;
    return true;
}

bool CPictureEx::Draw() {
    if (!loaded_) return false;
    // Drawing again restarts the animation from its first frame.
    if (movie_) {
        frame_ = 0;
        ShowFrame();
        return false;
    }
    QPainter(&canvas_).drawImage(0, 0, still_);
    update();
    return true;
}

void CPictureEx::ShowFrame() {
    // The movie composes frames itself; take its picture for this frame.
    if (movie_->jumpToFrame(frame_)) {
        QPainter p(&canvas_);
        p.drawImage(0, 0, movie_->currentImage());
    }
    update();
    // Started even when the movie could not give the frame: the canvas then keeps its earlier
    // picture and play goes on.
    timer_.start(GifFrameMs(frames_[size_t(frame_)].delay));
}

void CPictureEx::Stop() { timer_.stop(); }

void CPictureEx::UnLoad() {
    Stop();
    // The movie reads from the buffer and the buffer from bytes_, so they are released in that
    // order.
    movie_.reset();
    buffer_.reset();
    bytes_.clear();
    frames_.clear();
    still_ = canvas_ = QImage();
    paintRect_ = QRect();
    size_ = QSize();
    frame_ = 0;
    loaded_ = false;
}

void CPictureEx::paintEvent(QPaintEvent*) {
    if (canvas_.isNull()) return;
    // Only what the picture holds is copied, whatever the rectangle says.
    const QRect part = paintRect_.isEmpty() ? canvas_.rect() : paintRect_ & canvas_.rect();
    QPainter(this).drawImage(QPoint(0, 0), canvas_, part);
}

bool CPictureLoader::Load(const std::string& path) {
    FreePicture();
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return false;
    return image_.loadFromData(file.readAll());
}

void CPictureLoader::Show(QPainter& p, const QRect& rect) const {
    if (image_.isNull()) return;
    // Only a rectangle with both sides zero means natural size.
    if (rect.width() == 0 && rect.height() == 0)
        p.drawImage(rect.topLeft(), image_);
    else
        p.drawImage(rect, image_);
}
