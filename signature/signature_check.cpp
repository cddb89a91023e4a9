#include "signature/signature_check.h"

#include <softpub.h>
#include <stddef.h>
#include <string.h>
#include <wintrust.h>

#include "base/owned.h"
#include "base/path.h"
#include "base/payload.h"
#include "base/private_folder.h"
#include "base/system_error.h"
#include "base/system_library.h"
#include "base/whole_file.h"
#include "install/install_log.h"
#include "zeptal_config.h"

#ifndef _WIN64
static_assert(sizeof(WINTRUST_FILE_INFO) == 16, "WINTRUST_FILE_INFO of 16 bytes");
static_assert(offsetof(WINTRUST_DATA, dwProvFlags) + sizeof(DWORD) == 44, "WINTRUST_DATA up to dwProvFlags");
static_assert(sizeof(STARTUPINFOA) == 68, "STARTUPINFOA of 68 bytes");
#endif

namespace {

// A root-fix file whose bytes differ from the payload is not started; this code says so.
const DWORD kToolDiffers = 577;   // ERROR_INVALID_IMAGE_HASH

const BYTE kExpectedSerialPrefix[11] = {ZEPTAL_SIGNER_SERIAL_PREFIX_BYTES};
const char kExpectedIssuer[] = ZEPTAL_SIGNER_ISSUER;
const char kExpectedPublisher[] = ZEPTAL_SIGNER_PUBLISHER;
static_assert(sizeof kExpectedIssuer == 31 && sizeof kExpectedPublisher == 15, "identity widths");

// The certificate services, from the system's CRYPT32 loaded by its full path.
struct CryptApi {
    OwnedLibrary library;
    decltype(&CryptQueryObject) queryObject;
    decltype(&CryptMsgGetParam) msgGetParam;
    decltype(&CertFindCertificateInStore) findCertificate;
    decltype(&CertGetNameStringA) getNameString;
    decltype(&CertFreeCertificateContext) freeCertificate;
    decltype(&CertCloseStore) closeStore;
    decltype(&CryptMsgClose) msgClose;

    CryptApi() : library(LoadSystemLibrary("crypt32.dll")) {
        queryObject = ProcAs<decltype(queryObject)>(library.h, "CryptQueryObject");
        msgGetParam = ProcAs<decltype(msgGetParam)>(library.h, "CryptMsgGetParam");
        findCertificate = ProcAs<decltype(findCertificate)>(library.h, "CertFindCertificateInStore");
        getNameString = ProcAs<decltype(getNameString)>(library.h, "CertGetNameStringA");
        freeCertificate = ProcAs<decltype(freeCertificate)>(library.h, "CertFreeCertificateContext");
        closeStore = ProcAs<decltype(closeStore)>(library.h, "CertCloseStore");
        msgClose = ProcAs<decltype(msgClose)>(library.h, "CryptMsgClose");
    }
    bool Complete() const {
        return queryObject && msgGetParam && findCertificate && getNameString && freeCertificate && closeStore &&
               msgClose;
    }
    ZEPTAL_NO_COPY(CryptApi);
};

struct OwnedMsg {
    const CryptApi& api;
    HCRYPTMSG h = NULL;
    explicit OwnedMsg(const CryptApi& a) : api(a) {}
    ~OwnedMsg() { if (h) api.msgClose(h); }
    ZEPTAL_NO_COPY(OwnedMsg);
};

struct OwnedStore {
    const CryptApi& api;
    HCERTSTORE h = NULL;
    explicit OwnedStore(const CryptApi& a) : api(a) {}
    ~OwnedStore() { if (h) api.closeStore(h, 0); }
    ZEPTAL_NO_COPY(OwnedStore);
};

struct OwnedCert {
    const CryptApi& api;
    PCCERT_CONTEXT h = NULL;
    explicit OwnedCert(const CryptApi& a) : api(a) {}
    ~OwnedCert() { if (h) api.freeCertificate(h); }
    ZEPTAL_NO_COPY(OwnedCert);
};

// The simple display name of the issuer (flags CERT_NAME_ISSUER_FLAG) or subject (0), fetched only
// when its length with the terminator is exactly expectedSize, compared byte for byte.
bool NameMatches(const CryptApi& api, PCCERT_CONTEXT certificate, DWORD flags, const char* expected,
                 DWORD expectedSize) {
    char name[128];
    if (api.getNameString(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, flags, NULL, NULL, 0) != expectedSize)
        return false;
    if (api.getNameString(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, flags, NULL, name, expectedSize) == 0)
        return false;
    name[expectedSize - 1] = '\0';
    return strcmp(name, expected) == 0;
}

// path as UTF-16 in the system's ANSI code page; false when it does not convert.
bool ToWide(const char* path, WCHAR* wide, int capacity) {
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, wide, capacity) != 0;
}

// The tool's bytes, read through a handle that lets nobody write or delete the file, must equal
// the payload that this installer carries. Returns 0 when they do, else an error code.
DWORD CheckRootFixFile(HANDLE file) {
    Payload payload = LoadPayload(kRootFixResourceId, kRootFixResourceType);
    if (!payload.ok) return payload.error ? payload.error : ERROR_RESOURCE_DATA_NOT_FOUND;
    DWORD high = 0;
    DWORD size = GetFileSize(file, &high);
    if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return GetLastError();
    if (high != 0 || size != payload.size) return kToolDiffers;

    static BYTE chunk[16384];
    const BYTE* expected = static_cast<const BYTE*>(payload.data);
    for (DWORD offset = 0; offset < size;) {
        DWORD read = 0;
        if (!ReadFile(file, chunk, sizeof chunk, &read, NULL)) return GetLastError();
        if (read == 0 || read > size - offset || memcmp(chunk, expected + offset, read) != 0)
            return kToolDiffers;
        offset += read;
    }
    return 0;
}

// Starts the root-fix tool from its folder, with that folder as the current folder. Returns 0 with
// the process's handles, or the error.
DWORD StartRootFix(const char* toolPath, const char* toolFolder, PROCESS_INFORMATION* process) {
    OwnedHandle file(CreateFileA(toolPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL));
    if (!file.Valid()) return GetLastError();
    DWORD error = CheckRootFixFile(file.h);
    if (error) return error;

    char commandLine[MAX_PATH + 2];
    wsprintfA(commandLine, "\"%s\"", toolPath);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNA;
    if (!CreateProcessA(NULL, commandLine, NULL, NULL, FALSE, CREATE_DEFAULT_ERROR_MODE, NULL, toolFolder, &startup,
                        process))
        return GetLastError();
    return 0;   // the file handle is released only now that the process has started
}

// Writes the carried tool whole into the private folder; *made tells whether the file is there.
DWORD WriteRootFix(const char* toolPath, bool* made) {
    Payload payload = LoadPayload(kRootFixResourceId, kRootFixResourceType);
    if (!payload.ok) return payload.error ? payload.error : ERROR_RESOURCE_DATA_NOT_FOUND;
    DWORD error = WriteWholeFile(toolPath, payload.data, payload.size, NULL);
    *made = error == 0;
    return error;
}

// The tool runs as administrator. It is started from a private folder that holds nothing but
// itself, never from Modules, where every user may leave a library that it would load. The
// folder and the tool go again on every path.
struct PrivateRootFix {
    char folder[MAX_PATH];
    char path[MAX_PATH];
    bool folderMade = false;
    bool fileMade = false;
    PrivateRootFix() { folder[0] = path[0] = '\0'; }
    ~PrivateRootFix() {
        // A tool still running after the wait keeps its file, and with it the folder; both stay,
        // and nobody but an administrator can change them.
        if (fileMade) DeleteFileA(path);
        if (folderMade) RemoveDirectoryA(folder);
    }
    ZEPTAL_NO_COPY(PrivateRootFix);
};

// The longest wait for the tool to end, and the pause that the tool always gets before the module
// is verified again.
const DWORD kRootFixWaitMs = 60000;
const DWORD kRootFixPauseMs = 1000;

// Runs the tool once: written, started, waited for, deleted with its folder. 0 when it ran, else
// the error that kept it from starting.
DWORD RunRootFix() {
    PrivateRootFix tool;
    DWORD error = MakePrivateFolder(tool.folder);
    if (error) return error;
    tool.folderMade = true;
    if (!JoinPath(tool.path, tool.folder, (int)strlen(tool.folder), "\\") ||
        !JoinPath(tool.path, tool.path, (int)strlen(tool.path), kRootFixFileName))
        return ERROR_FILENAME_EXCED_RANGE;
    error = WriteRootFix(tool.path, &tool.fileMade);
    if (error) return error;

    PROCESS_INFORMATION process = {};
    error = StartRootFix(tool.path, tool.folder, &process);
    if (error) return error;
    const DWORD started = GetTickCount();
    OwnedHandle thread(process.hThread);
    OwnedHandle running(process.hProcess);
    WaitForSingleObject(running.h, kRootFixWaitMs);
    for (DWORD spent = GetTickCount() - started; spent < kRootFixPauseMs; spent = GetTickCount() - started)
        Sleep(kRootFixPauseMs - spent);
    return 0;
}

// Deletes the copy of the tool that the documents stage left in Modules. A copy that is gone
// already counts as deleted; any other failure is logged as what it is.
void DeleteModulesCopy(const char* toolPath, bool pathFits) {
    DWORD error = ERROR_FILENAME_EXCED_RANGE;
    if (pathFits) error = DeleteFileA(toolPath) ? 0 : GetLastError();
    if (error == 0 || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        AppendLog("Deleted GlobalSign Root fix program ... no longer relevant\r\n");
    } else {
        AppendLog("Failed to delete GlobalSign Root fix program (Error %d: \"%s\")\r\n", (int)error,
                  SystemErrorText(error).text);
    }
}

}  // namespace

bool CheckSignerIdentity(PCCERT_CONTEXT certificate) {
    const CRYPT_INTEGER_BLOB& serial = certificate->pCertInfo->SerialNumber;
    if (serial.cbData != 18) return false;
    if (memcmp(serial.pbData, kExpectedSerialPrefix, sizeof kExpectedSerialPrefix) != 0) return false;
    CryptApi api;
    if (!api.getNameString) return false;
    return NameMatches(api, certificate, CERT_NAME_ISSUER_FLAG, kExpectedIssuer, sizeof kExpectedIssuer) &&
           NameMatches(api, certificate, 0, kExpectedPublisher, sizeof kExpectedPublisher);
}

SignatureResult CheckModuleSigner(const char* modulePath) {
    WCHAR widePath[MAX_PATH];
    if (!ToWide(modulePath, widePath, MAX_PATH)) return kSignedMessageUnreadable;
    CryptApi api;
    if (!api.Complete()) return kSignedMessageUnreadable;

    OwnedMsg message(api);
    OwnedStore store(api);
    DWORD encoding = 0, contentType = 0, formatType = 0;
    if (!api.queryObject(CERT_QUERY_OBJECT_FILE, widePath, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                         CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &contentType, &formatType, &store.h, &message.h,
                         NULL))
        return kSignedMessageUnreadable;

    DWORD size = 0;
    if (!api.msgGetParam(message.h, CMSG_SIGNER_INFO_PARAM, 0, NULL, &size)) return kSignerInfoSizeUnreadable;
    OwnedCert certificate(api);
    OwnedLocal signerBlock(LocalAlloc(LPTR, size));
    if (!signerBlock.h) return kSignerInfoNoMemory;
    if (!api.msgGetParam(message.h, CMSG_SIGNER_INFO_PARAM, 0, signerBlock.h, &size)) return kSignerInfoUnreadable;
    const CMSG_SIGNER_INFO* signer = static_cast<const CMSG_SIGNER_INFO*>(signerBlock.h);

    CERT_INFO key = {};
    key.Issuer = signer->Issuer;
    key.SerialNumber = signer->SerialNumber;
    certificate.h = api.findCertificate(store.h, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0, CERT_FIND_SUBJECT_CERT,
                                        &key, NULL);
    if (!certificate.h) return kSignerCertificateMissing;
    return CheckSignerIdentity(certificate.h) ? kSignatureGood : kSignerNotExpected;
}

SignatureResult VerifyModuleSignature(const char* modulePath) {
    OwnedLibrary trust(LoadSystemLibrary("wintrust.dll"));
    if (!trust.h) return kTrustLibraryMissing;
    auto verify = ProcAs<decltype(&WinVerifyTrustEx)>(trust.h, "WinVerifyTrustEx");
    if (!verify) return kTrustEntryMissing;

    // By its full path: the current folder may have moved (the Save-as dialog runs while a report
    // box is open).
    WCHAR widePath[MAX_PATH];
    if (!ToWide(modulePath, widePath, MAX_PATH)) return kPathNotConvertible;

    WINTRUST_FILE_INFO file = {};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = widePath;
    WINTRUST_DATA data = {};
    data.cbStruct = offsetof(WINTRUST_DATA, dwProvFlags) + sizeof(DWORD);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_IGNORE;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    SignatureResult result = verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    if (result != kSignatureGood) return result;
    return CheckModuleSigner(modulePath);
}

void CheckInstalledModule(InstallTarget& target) {
    // The copy that the documents stage wrote into Modules; it is never started.
    char modulesCopy[MAX_PATH];
    bool pathFits = JoinPath(modulesCopy, target.workingPath, target.folderLength, "\\Modules\\") &&
                    JoinPath(modulesCopy, modulesCopy, (int)strlen(modulesCopy), kRootFixFileName);

    SignatureResult result = VerifyModuleSignature(target.modulePath);
    if (result == kSignatureGood) {
        AppendLog("ZEPTAL.DLL installed and signature checked out okay!\r\n");
    } else {
        AppendLog("ZEPTAL.DLL signature failed: trying GlobalSign Root fix ...\r\n");
        DWORD error = RunRootFix();
        if (error == 0) {
            result = VerifyModuleSignature(target.modulePath);
        } else {
            AppendLog("Failed to run Globalsign's root fix! (Error ref %X)\r\n", (unsigned)error);
        }
        if (result == kSignatureGood) {
            AppendLog("ZEPTAL.DLL installed and signature checked out okay!\r\n");
        } else {
            AppendLog("Problem! My signature check fails on the installed ZEPTAL.DLL. (Error ref %X)\r\n",
                      (unsigned)result);
            ShowReport("Problem! My signature check fails on the installed ZEPTAL.DLL.\rPlease check that I am not "
                       "listed as an \"untrusted publisher\"\rin Internet Explorer (Internet Options-Content-Publishers).",
                       8, target.label);
            if (target.outcome != OutcomeNotPlaced) target.outcome = OutcomeKeptOrUnverified;
        }
    }
    DeleteModulesCopy(modulesCopy, pathFits);
}
