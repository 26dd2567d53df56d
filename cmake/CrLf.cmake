# Copies a text file with CR LF line ends (for Notepad and cmd.exe).
#   cmake -DINPUT=in.txt -DOUTPUT=out.txt -P CrLf.cmake
file(READ ${INPUT} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
