#pragma once
#include <windows.h>
#include <wincrypt.h>
#include "install/install_run.h"

typedef LONG SignatureResult;

SignatureResult VerifyModuleSignature(const char* modulePath);
SignatureResult CheckModuleSigner(const char* modulePath);
bool CheckSignerIdentity(PCCERT_CONTEXT certificate);
void CheckInstalledModule(InstallTarget& target);
