#pragma once

#include <QLabel>
#include <QWidget>

class WindowContext;

// A one-line label that shrinks its font, down to a floor, to fit its width; below the
// floor the text is elided. The fit waits until the label is shown: before that its width
// is not yet its own, and trying the sizes against it would load a font per size for
// nothing.
class AutoShrinkLabel : public QLabel {
    Q_OBJECT
public:
    AutoShrinkLabel(const QString &text, int pixelSize, int minPixelSize, QWidget *parent = nullptr);
    void setFullText(const QString &text);
    QString fullText() const { return _fullText; }
    int shownPixelSize() const { return _shownPixelSize; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void fit();

    QString _fullText;
    int _pixelSize;
    int _minPixelSize;
    int _shownPixelSize;
    bool _fitPending = false;
};

// The title row of the connection page's ID box: "Control Remote Desktop", shrinking to
// fit, and a help icon whose tip explains what to type.
QWidget *getConnectionPageTitle(WindowContext &window, QWidget *parent = nullptr);
