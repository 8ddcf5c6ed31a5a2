/*
 * Hands each search-channel datagram to handleSearchReply, with reportToWindow receiving each
 * device it finds.
 */
#include "discovery/search_reply_handler.h"

#include "discovery/report_to_window.h"
#include "discovery/search_reply.h"

void udpReceiveFun(std::string ip, const char* data, int len)
{
    handleSearchReply(ip, data, len, reportToWindow);
}
