#pragma once

#include <QPushButton>
#include <QString>

namespace plovik {

// The browser bar's folder field: shows the whole path of the folder downloads go to, shortened
// in the middle when the field is too narrow for it, so that its last folder stays in sight.
// Clicking it chooses another folder.
class FolderButton : public QPushButton {
    Q_OBJECT
public:
    explicit FolderButton(QWidget* parent = nullptr);

    void setPath(const QString& path);
    QString path() const { return path_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int frameWidth() const;
    void showPath();

    QString path_;
};

} // namespace plovik
