#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace quorix {

// The about window: title, picture, version line and two links handed to the desktop.
// It has no owner window and is discarded when it closes.
class Form2 : public QWidget {
    Q_OBJECT
  public:
    static constexpr const char* kHomepage = "http://example.org";
    static constexpr const char* kEmailAddress = "quorix@example.org";

    explicit Form2(QWidget* parent = nullptr);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void onLoad();

    QLabel* label2_ = nullptr;
    QLabel* label4_ = nullptr;
    QLabel* label5_ = nullptr;
};

}  // namespace quorix
