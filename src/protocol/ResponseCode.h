#pragma once
#include <QString>

namespace dz {

struct HttpResponse;

// Status code of a finished response, read from its "STATUS" header
// ("HTTP/1.1 304 Not Modified"); 0 when there is none.
int ResponseCode(const HttpResponse &response);

// The second of the blank-separated parts of a status line as a decimal number;
// 0 with fewer than three parts or when that part is not a number.
int parseResponseCode(const QString &line);

} // namespace dz
