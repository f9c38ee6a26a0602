// The main frame: an MDI frame that holds every other window, with a status bar
// naming the chosen node and module, the mode and the library's last error. Loading
// it opens the node list; closing it runs the shutdown sequence.
#pragma once

#include <QMainWindow>

class QMdiArea;

namespace nb {

class StatusFields;
class TestNorvale;

class StartupFrom : public QMainWindow {
    Q_OBJECT
public:
    explicit StartupFrom(QWidget* parent = nullptr);
    ~StartupFrom() override;

    // Creates the node list, shows it at the top left corner and runs its load step.
    void MDIForm_Load();

    QMdiArea* area() const { return area_; }
    TestNorvale* nodeList() const { return nodeList_; }
    StatusFields* statusFields() const { return status_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QMdiArea* area_ = nullptr;
    TestNorvale* nodeList_ = nullptr;
    StatusFields* status_ = nullptr;
    bool shutting_down_ = false;
};

}  // namespace nb
