// Stand-in for the certificate authority's root-fix tool: puts the certificate it carries
// (RCDATA 1, DER) into the machine's Root store. Exit code 0 when the store holds it
// afterwards, otherwise the system's error code of the step that failed.
#include <windows.h>
#include <wincrypt.h>

static int Failure(DWORD code)
{
    return code != 0 ? (int)code : 1;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show)
{
    (void)previous;
    (void)commandLine;
    (void)show;
    HRSRC found = FindResourceA(instance, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    if (found == NULL)
        return Failure(GetLastError());
    HGLOBAL loaded = LoadResource(instance, found);
    DWORD size = SizeofResource(instance, found);
    const BYTE* der = loaded != NULL ? (const BYTE*)LockResource(loaded) : NULL;
    if (der == NULL || size == 0)
        return Failure(GetLastError());

    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0,
                                     CERT_SYSTEM_STORE_LOCAL_MACHINE, "Root");
    if (store == NULL)
        return Failure(GetLastError());
    int result = 0;
    if (!CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der, size,
                                          CERT_STORE_ADD_REPLACE_EXISTING, NULL))
        result = Failure(GetLastError());
    CertCloseStore(store, 0);
    return result;
}
