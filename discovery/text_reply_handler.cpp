/*
 * Starts the text channel with textReceiveFun, which hands each datagram to handleTextReply with
 * windowPresent and reportToWindow.
 */
#include "discovery/text_reply_handler.h"

#include "discovery/channel_start.h"
#include "discovery/report_to_window.h"
#include "discovery/text_reply.h"
#include "network/udp_broadcaster.h"

int initTextChannel()
{
    return startChannel(g_textChannel, textReceiveFun) ? 0 : -1;
}

void textReceiveFun(std::string ip, const char* data, int len)
{
    handleTextReply(ip, data, len, windowPresent, reportToWindow);
}
