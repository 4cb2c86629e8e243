/*
 * Derives the registry keys of each class from the module's table and writes or removes them under
 * HKEY_CLASSES_ROOT, together with the type library. Both directions build the same script, so
 * removal follows what registration wrote as long as the table is unchanged. Classes without a
 * ProgID are skipped.
 */
#include "InprocServer.h"

namespace {

// "Library.Class.1" without its version: "Library.Class".
std::string VersionlessProgId(const std::string& progId)
{
    // The last dot must lie behind the first: in "Library.Class.1" they are at 13 and 7, so the
    // version is cut. "Library.Class" has one dot and stays whole.
    size_t dot = progId.rfind('.');
    return dot != std::string::npos && dot > progId.find('.') ? progId.substr(0, dot) : progId;
}

}  // namespace

RegistryScript InprocClassScript(const ComClassEntry& entry, const std::string& modulePath, REFGUID libid)
{
    std::string clsid = GuidText(*entry.pclsid);
    std::string clsidKey = "CLSID\\" + clsid;
    std::string progId = entry.progId;
    std::string versionless = VersionlessProgId(progId);
    const char* description = entry.description ? entry.description : entry.progId;
    RegistryScript script;
    script.OwnedKey(progId, description).Key(progId + "\\CLSID", clsid.c_str());
    // Without a version both names are the same key, and CurVer would point to itself.
    if (versionless != progId)
        script.OwnedKey(versionless, description)
            .Key(versionless + "\\CLSID", clsid.c_str())
            .Key(versionless + "\\CurVer", progId.c_str());
    script.OwnedKey(clsidKey, description)
        .Key(clsidKey + "\\ProgID", progId.c_str())
        .Key(clsidKey + "\\VersionIndependentProgID", versionless.c_str())
        .Key(clsidKey + "\\Programmable")
        .Key(clsidKey + "\\InprocServer32", modulePath.c_str())
        .Value(clsidKey + "\\InprocServer32", "ThreadingModel", "Apartment")
        .Key(clsidKey + "\\TypeLib", GuidText(libid).c_str());
    return script;
}

HRESULT RegisterInprocServer(ComServerModule& module)
{
    for (const ComClassEntry* entry = module.GetClasses(); entry && entry->pclsid; ++entry) {
        if (!entry->progId)
            continue;
        // The first error ends registration; keys already written stay, and the type library is
        // not reached.
        LONG error = InprocClassScript(*entry, module.GetModulePath(), module.GetLibId()).Register(HKEY_CLASSES_ROOT);
        if (error != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(error);
    }
    return module.RegisterTypeLib();
}

HRESULT UnregisterInprocServer(ComServerModule& module)
{
    HRESULT result = S_OK;
    for (const ComClassEntry* entry = module.GetClasses(); entry && entry->pclsid; ++entry) {
        if (!entry->progId)
            continue;
        LONG error = InprocClassScript(*entry, module.GetModulePath(), module.GetLibId()).Unregister(HKEY_CLASSES_ROOT);
        // Removal carries on after an error and reports the first one, so a single bad key doesn't
        // leave the rest behind.
        if (error != ERROR_SUCCESS && SUCCEEDED(result))
            result = HRESULT_FROM_WIN32(error);
    }
    HRESULT hr = module.UnregisterTypeLib();
    return SUCCEEDED(result) ? hr : result;
}
