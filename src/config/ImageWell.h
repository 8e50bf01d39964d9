#pragma once

#include <QImage>
#include <QLabel>

class QMimeData;

// A framed square that shows an image and takes an image dropped on it (image data or an image
// file).
class ImageWell : public QLabel {
    Q_OBJECT
public:
    explicit ImageWell(QWidget* parent = nullptr);

    const QImage& image() const { return m_image; }
    void setImage(const QImage& image);

    // Takes the image a drop carries; false when it carries none.
    bool takeImageFrom(const QMimeData* data);

Q_SIGNALS:
    // The person dropped an image.
    void imageDropped();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void redisplay();

    QImage m_image;
};
