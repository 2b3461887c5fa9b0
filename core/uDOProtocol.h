#pragma once
// The application server's wire protocol, shared by the distributed-object
// client and the server so that both ends read the same codes.
//
// Every message is one object-stream encoding in a variant stream, framed
// by uIndy. Strings are Windows-1250 bytes.
//
//   request  = Int32 request code, then the body of that request
//   reply    = Int32 reply code (the request code echoed), Int32 status,
//              then the results (status 0) or the error block (status 4)
//   error    = Long string (exception class), Long string (message),
//              Int32 (help context)
//
// Bodies:
//   1 create object   Block CLSID (16), Block IID (16)  -> Int32 object id
//   2 method call     Int32 object id, Byte string method name, the
//                     arguments as the proxy writes them -> the results
//   3 release         Int32 object id                   -> nothing
//   4 ping            nothing                           -> nothing
//   5 query interface Int32 object id, Block IID (16)   -> Int32 (0 or E_NOINTERFACE)
//
// The server counts references per object id: creation (1, or the class
// provider's CreateInstance) gives one, a query interface that says yes
// one more, a release drops one; the object goes at zero, and every object
// of a connection with the connection.
#include <cstdint>

namespace OvDO {

inline constexpr int32_t rqCreateObject = 1;
inline constexpr int32_t rqMethodCall = 2;
inline constexpr int32_t rqRelease = 3;
inline constexpr int32_t rqPing = 4;
inline constexpr int32_t rqQueryInterface = 5;

inline constexpr int32_t stOk = 0;
inline constexpr int32_t stError = 4;

// Help contexts of RegisterConnection's refusals (the object manager maps them).
inline constexpr int32_t hcVersionMismatch = 1;
inline constexpr int32_t hcTooManyClients = 2;

// The class names the server puts in its own error blocks.
inline constexpr const char* kServerErrorClass = "EDOError";

}  // namespace OvDO
