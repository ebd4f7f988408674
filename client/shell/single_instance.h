// One running client per user session. The first start listens under the identity name; a second
// start finds it, asks it to show itself maximised, and ends.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace camvoro::shell {

inline constexpr char kInstanceName[] = "VORLIKCLIENT v1.0";

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    explicit SingleInstance(QString name = QString::fromLatin1(kInstanceName),
                            QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first: it now listens. False when another one runs; that
    // one has been asked to show itself.
    bool claim();

  signals:
    // Another start asked this one to come to the front.
    void show_requested();

  private:
    void on_connection();

    QString name_;
    QLocalServer *server_ = nullptr;
};

}  // namespace camvoro::shell
