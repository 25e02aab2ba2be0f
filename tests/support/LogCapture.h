#pragma once
// Collects every log line while alive, then puts back the message handler it replaced. Lines may come
// from any thread.
//
//   LogCapture log;                       // or std::optional<LogCapture>, made in init()
//   ... code that logs ...
//   QVERIFY(log.contains("port opened"));
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class LogCapture {
public:
    // forwardNonDebug: warnings and errors also go on to the replaced handler, so they still show in
    // the test's output.
    explicit LogCapture(bool forwardNonDebug = false);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    bool contains(const QString& part) const;  // some line holds part
    int count(const QString& part) const;      // how many lines hold part
    void clear();

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text);

    mutable QMutex mutex;
    QStringList captured;
    bool forward;
    QtMessageHandler previous = nullptr;
    LogCapture* outer = nullptr;
};
