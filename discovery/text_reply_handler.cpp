#include "discovery/text_reply_handler.h"

#include "discovery/report_to_window.h"
#include "discovery/text_reply.h"
#include "network/udp_broadcaster.h"

#include <iostream>
#include <system_error>

int initTextChannel()
{
    if (!g_textChannel.init()) {
        std::cerr << "Failed to initialize UDP broadcaster" << std::endl;
        return -1;
    }
    g_textChannel.setReceiveCallback(textReceiveFun);
    try {
        g_textChannel.start();
    } catch (const std::system_error& e) {
        // No receive thread: the window still opens, without text-channel replies.
        std::cerr << "Failed to start UDP broadcaster: " << e.what() << std::endl;
        return -1;
    }
    return 0;
}

void textReceiveFun(std::string ip, const char* data, int len)
{
    handleTextReply(ip, data, len, windowPresent, reportToWindow);
}
