/*
 * Hands each search-channel datagram to handleSearchReply, with reportToWindow as its report
 * callback.
 */
#include "ui/search_reply_handler.h"

#include "discovery/search_reply.h"
#include "ui/report_to_window.h"

void udpReceiveFun(std::string ip, const char* data, int len)
{
    handleSearchReply(ip, data, len, reportToWindow);
}
