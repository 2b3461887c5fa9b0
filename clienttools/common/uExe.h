#pragma once
// The standalone class-object getter: the object manager asks it for a
// class whose module is the running program itself.
#include "OvCom.h"

// The factory of classId from the class manager, queried for interfaceId:
// 0 or E_NOINTERFACE; without a factory *object is nullptr and the result
// CLASS_E_CLASSNOTAVAILABLE.
HRESULT OvExeGetClassObject(const GUID& classId, const GUID& interfaceId, void** object);

// The unit's start: installs it as OvStandaloneGetClassObject.
void uExeInitialization();
