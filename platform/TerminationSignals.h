// SIGTERM, SIGINT and SIGHUP delivered as a Qt signal on the thread that
// created the object, so the program ends through its normal close path
// (which ends a running stream) rather than dying where it stands.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace platform {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // One instance at a time: the handlers write to its socket.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void Received(int signalNumber);

private:
    void ReadSignal();

    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace platform
