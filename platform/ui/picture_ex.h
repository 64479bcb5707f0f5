// A picture window for the splash screen: still pictures of the formats the
// toolkit reads, and GIF animations played frame by frame with the file's own
// delays and disposal. The GIF walk below reads only within the data.
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QMovie;
class QBuffer;

struct GifFrameInfo {
    int left = 0, top = 0, width = 0, height = 0;
    int delay = -1;  // hundredths of a second; -1 without a graphic control extension
    int disposal = 0;
};

// Frames of a GIF in file order; empty when the data is not a GIF or no
// graphic block can be walked.
std::vector<GifFrameInfo> GifWalkFrames(const uint8_t* data, size_t size);
// How long a frame stays: delay below 5 (also none) plays for 100 ms.
int GifFrameMs(int delay);

class CPictureEx : public QWidget {
public:
    explicit CPictureEx(QWidget* parent = nullptr);
    ~CPictureEx() override;

    bool Load(const std::string& path);
    bool Load(const uint8_t* data, size_t size);
    // True for a still picture shown; false for an animation (it starts) or nothing loaded.
    bool Draw();
    QSize GetSize() const { return size_; }
    void Stop();
    void UnLoad();
    // The part of the picture the window shows, from its top-left corner; an empty
    // rectangle shows the whole picture. Unloading empties it.
    void SetPaintRect(const QRect& r) {
        paintRect_ = r;
        update();
    }
    QRect GetPaintRect() const { return paintRect_; }
    bool IsPlaying() const { return timer_.isActive(); }
    int CurrentFrame() const { return frame_; }
    const std::vector<GifFrameInfo>& Frames() const { return frames_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void ShowFrame();
    QByteArray bytes_;
    std::unique_ptr<QBuffer> buffer_;
    std::unique_ptr<QMovie> movie_;
    std::vector<GifFrameInfo> frames_;
    QImage still_, canvas_;
    QRect paintRect_;
    QSize size_;
    QTimer timer_;
    int frame_ = 0;
    bool loaded_ = false;
};

// The map view's picture: one still picture loaded from a file, its size in
// pixels, and drawn into a rectangle.
class CPictureLoader {
public:
    // False when the file cannot be opened or holds no picture the toolkit reads;
    // the previous picture is released either way.
    bool Load(const std::string& path);
    bool HasPicture() const { return !image_.isNull(); }
    // (0, 0) without a picture.
    QSize GetImageSize() const { return image_.size(); }
    // Scaled into rect; a null rect draws the natural size at rect's top-left.
    void Show(QPainter& p, const QRect& rect) const;
    void FreePicture() { image_ = QImage(); }

private:
    QImage image_;
};
