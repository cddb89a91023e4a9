# Writes a one-page PDF that shows a title: cmake -DTITLE=<text> -DOUT=<file> -P make_pdf.cmake
# The title is plain ASCII without parentheses or backslashes, so it is a valid PDF string as
# it stands and every character is one byte: the cross-reference offsets are string lengths.
if(NOT DEFINED TITLE OR NOT DEFINED OUT)
    message(FATAL_ERROR "usage: cmake -DTITLE=<text> -DOUT=<file> -P make_pdf.cmake")
endif()
if(TITLE MATCHES "[()\\\\]" OR NOT TITLE MATCHES "^[ -~]+$")
    message(FATAL_ERROR "title must be printable ASCII without parentheses or backslashes")
endif()

set(content "BT /F1 24 Tf 72 760 Td (${TITLE}) Tj ET\nBT /F1 11 Tf 72 730 Td (Stand-in document for test builds.) Tj ET\n")
string(LENGTH "${content}" content_length)
set(objects
    "<< /Type /Catalog /Pages 2 0 R >>"
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>"
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
    "<< /Length ${content_length} >>\nstream\n${content}endstream"
    "<< /Title (${TITLE}) /Producer (ZEPTAL stand-in) >>")

set(pdf "%PDF-1.4\n")
set(xref "xref\n0 7\n0000000000 65535 f \n")
set(number 0)
foreach(object IN LISTS objects)
    math(EXPR number "${number} + 1")
    string(LENGTH "${pdf}" offset)
    string(LENGTH "${offset}" digits)
    math(EXPR pad "10 - ${digits}")
    string(REPEAT "0" ${pad} zeros)
    string(APPEND xref "${zeros}${offset} 00000 n \n")
    string(APPEND pdf "${number} 0 obj\n${object}\nendobj\n")
endforeach()
string(LENGTH "${pdf}" xref_offset)
string(APPEND pdf "${xref}trailer\n<< /Size 7 /Root 1 0 R /Info 6 0 R >>\nstartxref\n${xref_offset}\n%%EOF\n")
file(WRITE "${OUT}" "${pdf}")
