#include "discovery/text_reply_handler.h"

#include "discovery/report_to_window.h"
#include "discovery/text_reply.h"
#include "network/udp_broadcaster.h"
#include "platform/console_line.h"

#include <iostream>
#include <system_error>

int initTextChannel()
{
    if (!g_textChannel.init()) {
        writeConsoleLine(std::cerr, "Failed to initialize UDP broadcaster");
        return -1;
    }
    g_textChannel.setReceiveCallback(textReceiveFun);
    try {
        g_textChannel.start();
    } catch (const std::system_error& e) {
        // No receive thread: the window still opens, without text-channel replies.
        writeConsoleLine(std::cerr, std::string("Failed to start UDP broadcaster: ") + e.what());
        return -1;
    }
    return 0;
}

void textReceiveFun(std::string ip, const char* data, int len)
{
    handleTextReply(ip, data, len, windowPresent, reportToWindow);
}
