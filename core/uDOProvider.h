#pragma once
// Reaching the server's class provider for the object manager: start the
// provider program (provider type 0) or service (type 1) on this computer
// when it is not running, then create the provider through the
// distributed-object client.
//
// The provider program holds an exclusive lock file per port while it
// listens (OvProviderLockName), so a client sees whether one runs without
// touching the network: it polls that lock every 200 ms, then waits until
// the port accepts.
#include "OvCom.h"
#include "OvConfig.h"
#include "iOrvexBase.h"

#include <QString>
#include <memory>

class TOvMutex;

// The mutex name the provider program holds while it listens on port.
QString OvProviderLockName(int port);
// True when a provider program of this computer holds the lock of port.
bool OvProviderListening(int port);
// Takes the lock of port for a provider program that is about to listen:
// waits at most waitMs; empty when another provider holds it.
std::unique_ptr<TOvMutex> OvTakeProviderLock(int port, int waitMs);

// True when host:port accepts a TCP connection within timeoutMs.
bool OvWaitForPort(const QString& host, quint16 port, int timeoutMs);

// How long a start waits for the provider (ms; 30 s unless a test changes it).
int OvProviderStartLimit();
void OvSetProviderStartLimit(int ms);

// Provider type 0: when the server is this computer, the provider program
// exists and no provider listens on the port, starts it (detached, with our
// environment) and waits for its lock, then for the port. Raises OvException
// when it does not come up in time. True when it started one.
bool OvStartProviderProgram(const TOvRepositorySettings& settings);
// Provider type 1: when the server is this computer and systemd runs,
// starts the service OvAppServerServiceName when it is not active, then waits
// for the port. True when it asked for a start.
bool OvStartProviderService(const TOvRepositorySettings& settings, bool systemdRunning);

// The object manager's connector: the start above by provider type, then
// the class provider through the distributed-object client.
OvComPtr<IOvClassProvider> OvConnectProvider(const TOvRepositorySettings& settings);
