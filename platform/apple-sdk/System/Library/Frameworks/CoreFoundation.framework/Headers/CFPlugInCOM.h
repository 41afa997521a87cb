/* Stand-in SDK: CoreFoundation's COM result type and codes, with the values
 * macOS gives them. */
#ifndef STANDIN_CFPLUGINCOM_H
#define STANDIN_CFPLUGINCOM_H

#include <CoreFoundation/CoreFoundation.h>

/* Defines a signed 32-bit result type and codes for it, with the sign alone separating success
   from failure. */
typedef SInt32 HRESULT;

#define SUCCEEDED(result) ((HRESULT)(result) >= 0)
#define FAILED(result) ((HRESULT)(result) < 0)

#define S_OK ((HRESULT)0x00000000L)
/* Not negative, so SUCCEEDED accepts it although it differs from S_OK. */
#define S_FALSE ((HRESULT)0x00000001L)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFL)
/* The top bit is set, so the cast makes it negative, here -2147483647, and FAILED holds. */
#define E_NOTIMPL ((HRESULT)0x80000001L)
#define E_OUTOFMEMORY ((HRESULT)0x80000002L)
#define E_INVALIDARG ((HRESULT)0x80000003L)
#define E_NOINTERFACE ((HRESULT)0x80000004L)
#define E_POINTER ((HRESULT)0x80000005L)
#define E_HANDLE ((HRESULT)0x80000006L)
#define E_ABORT ((HRESULT)0x80000007L)
#define E_FAIL ((HRESULT)0x80000008L)
#define E_ACCESSDENIED ((HRESULT)0x80000009L)

#endif
