/*
 * Installs a handler for each kind of event the link reports; every handler appends a LinkEvent to
 * one shared vector, in order of arrival. Tests then look events up by kind, count them, or wait
 * until enough have come, all from that same vector.
 */
#pragma once

// Records a link's events as they arrive, noting whether each ran on the GUI thread.

#include "link/thrConnectionInterface.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <memory>
#include <vector>

struct LinkEvent
{
    enum Type { Connect, Disconnect, Read, Write, Error };
    Type Kind = Connect;
    // Stays -1 for every kind but Error, which carries the code the link reported.
    int Code = -1;
    TConnectionQueueElement Element;    // a read's or write's; an error's failed command
    bool OnGuiThread = false;
    QString ErrorText;      // LinkErrorText as the error handler saw it
};

class LinkRecorder
{
public:
    explicit LinkRecorder(TConnectionInterface &link) : Events(std::make_shared<std::vector<LinkEvent>>())
    {
        // The handlers hold their own reference to the vector and not to the recorder, so an event
        // that comes after the recorder is gone still has somewhere to go.
        auto events = Events;
        auto add = [events](LinkEvent::Type kind, int code, const TConnectionQueueElement &element) {
            LinkEvent e;
            e.Kind = kind;
            e.Code = code;
            e.Element = element;
            e.OnGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            if (kind == LinkEvent::Error)
                e.ErrorText = LinkErrorText();
            events->push_back(std::move(e));
        };
        link.SetOnConnect([add] { add(LinkEvent::Connect, -1, {}); });
        link.SetOnDisconnect([add] { add(LinkEvent::Disconnect, -1, {}); });
        link.SetOnReadDone([add](const TConnectionQueueElement &e) { add(LinkEvent::Read, -1, e); });
        link.SetOnWriteDone([add](const TConnectionQueueElement &e) { add(LinkEvent::Write, -1, e); });
        link.SetOnError([add](int code, const TConnectionQueueElement &e) { add(LinkEvent::Error, code, e); });
    }

    const std::vector<LinkEvent> &All() const { return *Events; }
    // Searches from the newest event back and returns null if there is none; the pointer lasts
    // only until the next event is appended or Clear is called.
    const LinkEvent *Last(LinkEvent::Type kind) const
    {
        for (auto it = Events->rbegin(); it != Events->rend(); ++it)
            if (it->Kind == kind)
                return &*it;
        return nullptr;
    }
    // A negative code matches any, so Count(Error) counts all errors and Count(Error, 3) just
    // those with code 3.
    int Count(LinkEvent::Type kind, int code = -1) const
    {
        int n = 0;
        for (const auto &e : *Events)
            n += e.Kind == kind && (code < 0 || e.Code == code);
        return n;
    }
    // Keeps the event loop running until `n` events of this kind have arrived.
    bool WaitFor(LinkEvent::Type kind, int n = 1, int timeoutMs = 20000, int code = -1) const
    {
        QDeadlineTimer deadline(timeoutMs);
        // Events recorded before the call count too: to wait for one more after a first Read, pass
        // n = 2 or call Clear beforehand.
        while (Count(kind, code) < n) {
            if (deadline.hasExpired())
                return false;
            QTest::qWait(2);
        }
        return true;
    }
    void Clear() { Events->clear(); }

private:
    std::shared_ptr<std::vector<LinkEvent>> Events;
};
