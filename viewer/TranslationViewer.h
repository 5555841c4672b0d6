#pragma once
// The translation viewer TFrmYW (unit SetYw): a small modal dialog that shows
// the explanation page "tmp.htm" from the working folder. It reads the
// file only; the lesson window wrote it. It frees itself when it closes.
#include <QDialog>
#include <QPointer>
#include <QTextBrowser>

class QToolButton;

namespace viewer {

// The stand-in for the browser control: shows local HTML, runs no script,
// loads only local files (images beside the page), never anything remote.
class LocalPageBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit LocalPageBrowser(QWidget* parent = nullptr);

    // Navigate: reads the page at a full path and shows it; a missing page
    // shows a page of its own saying so.
    void navigate(const QString& fullPath);
    const QByteArray& encodingUsed() const { return m_encoding; }
    const QString& pagePath() const { return m_path; }

    QVariant loadResource(int type, const QUrl& name) override;

private:
    QString m_path;
    QString m_folder;
    QByteArray m_encoding;
};

class TFrmYW : public QDialog {
    Q_OBJECT
public:
    // folder: where "tmp.htm" lies; empty means the working folder of this run.
    explicit TFrmYW(QWidget* parent = nullptr, const QString& folder = {});

    LocalPageBrowser* WebBrowser1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;

    void FormCreate();
    void SpeedButton1Click();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QString m_folder;
    bool m_placed = false;
};

// The viewer last created.
extern QPointer<TFrmYW> FrmYW;

// What the "译文" button does: a new viewer, shown modally; returns once it
// has closed (and freed itself).
void openTranslationViewer(const QString& folder = {});

} // namespace viewer
