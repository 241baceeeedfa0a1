/*
 * Installs its own message handler for its lifetime and puts the previous one back at the end. The
 * list is static because Qt's handler is a plain function pointer without an instance, so keep one
 * counter alive at a time: a second one clears the first one's lines.
 */
#pragma once
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <algorithm>

// Counts the error lines logged while it lives (they are not printed).
class CriticalCounter {
public:
    CriticalCounter()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(&CriticalCounter::handle);
    }
    ~CriticalCounter() { qInstallMessageHandler(m_previous); }
    CriticalCounter(const CriticalCounter &) = delete;
    CriticalCounter &operator=(const CriticalCounter &) = delete;

    int count(const QString &contains) const
    {
        return int(
            std::count_if(s_lines.begin(), s_lines.end(), [&](const QString &l) { return l.contains(contains); }));
    }
    QStringList lines() const { return s_lines; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        // Messages of other types are swallowed too, since nothing is passed on to m_previous.
        if (type == QtCriticalMsg)
            s_lines.append(message);
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};
