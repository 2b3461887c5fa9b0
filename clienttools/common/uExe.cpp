/*
 * Serves class objects from the program's own class manager once uExeInitialization has installed
 * the getter; any failure of the interface query becomes E_NOINTERFACE.
 */
#include "uExe.h"

#include "OvComObj.h"
#include "uObjects.h"

HRESULT OvExeGetClassObject(const GUID& classId, const GUID& interfaceId, void** object) {
  if (!object) return E_POINTER;
  TOvComObjectFactory* factory = ComClassManager().GetFactoryFromClassID(classId);
  if (!factory) {
    *object = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  return factory->QueryInterface(interfaceId, object) == S_OK ? S_OK : E_NOINTERFACE;
}

void uExeInitialization() { OvStandaloneGetClassObject = OvExeGetClassObject; }
