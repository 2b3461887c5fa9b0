#pragma once
// The server's side of the method calls: for each interface of the
// storage, the locks and the class provider, every method by its remote
// name, reading the arguments in the order the proxy writes them and writing
// the results in the order the proxy reads them (result first, then var
// arguments).
#include "OvCom.h"
#include "SuperStream.h"

#include <QByteArray>
#include <functional>

// What a method needs beyond its object and streams: a new object's id for
// the class provider's CreateInstance.
struct TOvStubContext {
  std::function<int32_t(const OvComPtr<IUnknown>& object)> AddObject;
};

// Runs method name of object: reads the arguments from in, writes the
// results to out. False when none of the object's interfaces has such a
// method; the method's own exceptions propagate.
bool OvInvokeServerMethod(IUnknown* object, const QByteArray& name, TObjStream& in, TObjStream& out,
                          const TOvStubContext& context);
