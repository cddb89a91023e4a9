// Publisher signature check of the installed module, with the root-fix fallback.
#pragma once
#include <windows.h>
#include <wincrypt.h>

#include "install/install_target.h"

// 0 is good; every other value is a failure. Any value not named here is the trust call's own
// status, passed on unchanged.
typedef LONG SignatureResult;
enum : LONG {
    kSignatureGood = 0,
    kTrustLibraryMissing = 1,        // "Wintrust.dll" cannot be loaded
    kTrustEntryMissing = 2,          // it has no "WinVerifyTrustEx"
    kPathNotConvertible = 22,        // the module path does not convert to UTF-16
    kSignedMessageUnreadable = -1,   // no embedded PKCS #7 signed message can be opened
    kSignerInfoSizeUnreadable = -2,  // the first signer's information has no readable size
    kSignerInfoNoMemory = -3,        // no memory for the signer's information
    kSignerInfoUnreadable = -4,      // the signer's information cannot be read
    kSignerCertificateMissing = -5,  // no carried certificate has the signer's issuer and serial
    kSignerNotExpected = -6,         // the signer is not the expected publisher
};

SignatureResult VerifyModuleSignature(const char* modulePath);
SignatureResult CheckModuleSigner(const char* modulePath);
bool CheckSignerIdentity(PCCERT_CONTEXT certificate);
void CheckInstalledModule(InstallTarget& target);
