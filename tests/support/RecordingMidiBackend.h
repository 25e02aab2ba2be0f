#pragma once
// A MIDI system that wraps another one and records every send call made through its output clients: when
// the call began and ended on the steady clock, how many bytes, and the result. The pace of a stream is
// measured here, at the program's own send calls, not at a receiver (JACK delivers by cycle, so a peer
// sees the pieces of one cycle together). Header only, so benchmarks use it without the test library.
//
//   FakeMidiBackend fake;  (or RtMidiBackend)
//   RecordingMidiBackend recorder(&fake);
//   setMidiBackend(&recorder);
//   ... send ...
//   const PaceFigures f = paceFigures(recorder.sends());
#include "device/MidiBackend.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>

class RecordingMidiBackend : public MidiBackend {
public:
    struct Send {
        qint64 beginNs = 0;  // steady clock, when the call began
        qint64 endNs = 0;    // when it returned
        int size = 0;
        MidiSendResult result = MidiSendResult::Sent;
    };

    explicit RecordingMidiBackend(MidiBackend* inner) : inner(inner) {}

    QString apiName() const override { return inner->apiName(); }
    PortNameStyle nameStyle() const override { return inner->nameStyle(); }
    void pollSystem() override { inner->pollSystem(); }
    std::unique_ptr<MidiInClient> createInput(const QString& clientName, unsigned queueLimit) override
    {
        return inner->createInput(clientName, queueLimit);
    }
    std::unique_ptr<MidiOutClient> createOutput(const QString& clientName) override
    {
        return std::make_unique<Out>(this, inner->createOutput(clientName));
    }

    // Every send call so far, in order.
    QList<Send> sends() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return log;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        log.clear();
    }
    // Runs after each send call returned, with the number of calls so far (on the sending thread).
    void setAfterSend(std::function<void(int calls)> hook) { afterSend = std::move(hook); }

    static qint64 nowNs()
    {
        using namespace std::chrono;
        return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    }

private:
    class Out : public MidiOutClient {
    public:
        Out(RecordingMidiBackend* owner, std::unique_ptr<MidiOutClient> inner) : owner(owner), inner(std::move(inner)) {}
        bool isValid() const override { return inner->isValid(); }
        QStringList portNames() override { return inner->portNames(); }
        bool openPort(int index, const QString& portName, QString* error) override
        {
            return inner->openPort(index, portName, error);
        }
        bool closePort(QString* error) override { return inner->closePort(error); }
        bool isPortOpen() const override { return inner->isPortOpen(); }
        MidiSendResult sendMessage(const unsigned char* bytes, std::size_t size, QString* error) override
        {
            Send s;
            s.beginNs = nowNs();
            s.size = int(size);
            s.result = inner->sendMessage(bytes, size, error);
            s.endNs = nowNs();
            int calls = 0;
            {
                std::lock_guard<std::mutex> lock(owner->mutex);
                owner->log.append(s);
                calls = int(owner->log.size());
            }
            if (owner->afterSend)
                owner->afterSend(calls);
            return s.result;
        }

    private:
        RecordingMidiBackend* owner;
        std::unique_ptr<MidiOutClient> inner;
    };

    MidiBackend* inner;
    mutable std::mutex mutex;
    QList<Send> log;
    std::function<void(int)> afterSend;
};

// The pace of a run of sends: the smallest time from the start of one call to the start of the next,
// and the time the run took against its floor (one interval per piece).
struct PaceFigures {
    int pieces = 0;
    qint64 smallestGapNs = 0;
    qint64 totalNs = 0;  // from the first call's start to the last call's start, plus one interval
    double ratioToFloor = 0;
};

inline PaceFigures paceFigures(const QList<RecordingMidiBackend::Send>& sends, qint64 intervalNs = 1000000)
{
    PaceFigures f;
    QList<RecordingMidiBackend::Send> taken;
    for (const RecordingMidiBackend::Send& s : sends)
        if (s.result == MidiSendResult::Sent)
            taken.append(s);
    f.pieces = int(taken.size());
    if (taken.isEmpty())
        return f;
    f.smallestGapNs = taken.size() > 1 ? std::numeric_limits<qint64>::max() : 0;
    for (int i = 1; i < taken.size(); ++i)
        f.smallestGapNs = std::min(f.smallestGapNs, taken.at(i).beginNs - taken.at(i - 1).beginNs);
    f.totalNs = taken.last().beginNs - taken.first().beginNs + intervalNs;
    f.ratioToFloor = double(f.totalNs) / double(qint64(f.pieces) * intervalNs);
    return f;
}
