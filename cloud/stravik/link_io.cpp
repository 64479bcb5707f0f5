// Link I/O on the caller's thread: queueing commands, data and extend
// frames for the writer, waiting for a command's response, and taking whole
// video, audio and picture frames out of the receive queues.
#include <cstdlib>
#include <cstring>

#include "link.h"
#include "link_frame.h"
#include "kiro_rpc.h"
#include "stravik_log.h"

namespace strav {

namespace {

// Copies `size` bytes into a free node of `queue`: 1 queued, 0 none free or no memory.
int enqueue_copy(message_queue* queue, const void* data, size_t size, const char* who) {
    message_queue_message* node = message_queue_message_alloc(queue);
    if (!node) return 0;
    void* copy = malloc(size);
    if (!copy) {
        stravik_log("%s calloc msg data failed mem size:%ld\n", who, long(size));
        message_queue_message_free(queue, node);
        return 0;
    }
    memcpy(copy, data, size);
    node->data = copy;
    node->length = uint32_t(size);
    node->spare1 = node->spare2 = 0;
    message_queue_push(queue, node);
    return 1;
}

void release(message_queue* queue, message_queue_message* node) {
    free(node->data);
    node->data = nullptr;
    message_queue_message_free(queue, node);
}

// The payload of one media frame, deciphered where its header says so.
// False for a frame whose key does not match or whose lengths disagree.
bool media_payload(Link& link, const uint8_t* frame, size_t size, const MediaHeader& h,
                   std::vector<uint8_t>* out, const char* who) {
    size_t payload = size - kMediaHeaderSize;
    const uint8_t* p = frame + kMediaHeaderSize;
    if (h.encrypt_flag == 0) {
        out->assign(p, p + payload);
        return true;
    }
    if (h.encrypt_flag != 1) {
        stravik_log("%s data encryptflag Unkown\n", who);
        return false;
    }
    size_t enc = h.encrypt_len;
    if (enc > payload) {
        stravik_log("%s nomaldata_len :%lld\n", who, (long long)payload - (long long)enc);
        return false;
    }
    if (!link.media_key) {
        stravik_log("%s key is not matched\n", who);
        return false;
    }
    // Deciphering works in whole blocks: they must all lie inside the payload.
    size_t blocks = (enc + 15) / 16 * 16;
    if (blocks > payload) {
        stravik_log("%s nomaldata_len :%lld\n", who, (long long)payload - (long long)blocks);
        return false;
    }
    std::vector<uint8_t> clear(blocks);
    int n = KiroDecrypt(int(enc), link.media_key.get(), p, clear.data());
    if (n < 0 || size_t(n) > clear.size()) return false;
    int dec = kiro_unpad(clear.data(), n);
    if (dec < 0) {
        stravik_log("%s key is not matched\n", who);
        return false;
    }
    if (size_t(dec) > kRecvBufSize) {
        stravik_log("%s decryptSize unKown:%zd\n", who, size_t(dec));
        return false;
    }
    out->assign(clear.begin(), clear.begin() + dec);
    out->insert(out->end(), p + enc, p + payload);
    return true;
}

void fill_header(stravik_frame* out, const MediaHeader& h) {
    out->hdr4 = h.hdr4;
    out->hdr5 = h.hdr5;
    out->hdr6 = h.hdr6;
    out->is_keyframe = h.keyframe;
    out->hdr8 = h.hdr8;
    out->total_seq = h.total_seq;
    out->seq = h.seq;
}

// Hands `bytes` to the caller as a malloc'ed buffer.
bool hand_over(stravik_frame* out, const std::vector<uint8_t>& bytes) {
    uint8_t* data = static_cast<uint8_t*>(malloc(bytes.empty() ? 1 : bytes.size()));
    if (!data) return false;
    if (!bytes.empty()) memcpy(data, bytes.data(), bytes.size());
    out->data = data;
    out->data_len = uint32_t(bytes.size());
    return true;
}

// Video and audio: one queued message is one whole frame, its fragments back to back as the
// reader joined them (FrameJoin); their payloads are deciphered and joined here, and the
// header fields are those of the last fragment.
int read_joined(Link& link, message_queue* queue, stravik_frame* out, const char* who) {
    message_queue_message* m = message_queue_pop(queue);
    if (!m) return 0;
    std::vector<uint8_t> joined;
    std::vector<uint8_t> part;
    const uint8_t* at = static_cast<uint8_t*>(m->data);
    size_t left = m->length;
    bool ok = left > 0;
    while (ok && left) {
        const size_t n = left >= 4 ? frame_length(frame_word_at(at)) : 0;
        MediaHeader h;
        ok = n >= kMediaHeaderSize && n <= left && read_media_header(at, n, &h) &&
             media_payload(link, at, n, h, &part, who);
        if (ok && joined.size() + part.size() > kMaxBufSize) {
            stravik_log("%s joined frame too long, dropped\n", who);
            ok = false;
        }
        if (!ok) break;
        joined.insert(joined.end(), part.begin(), part.end());
        fill_header(out, h);
        at += n;
        left -= n;
    }
    release(queue, m);
    if (!ok) return 0;
    if (!hand_over(out, joined)) {
        stravik_log("%s calloc data data failed mem size:%ld\n", who, long(joined.size()));
        out->data_len = 0;
        return 0;
    }
    return 1;
}

}  // namespace

int stravikwritecmd(Link& link, const void* message, size_t length) {
    if (!message || !length) {
        stravik_log("stravikwritecmd Invalid param..\n");
        return 0;
    }
    if (!link.in_service) {
        stravik_log("stravikwritecmd video_lib already stop service!\n");
        return 0;
    }
    return enqueue_copy(&link.cmd_q, message, length, "stravikwritecmd");
}

int stravikwritedata(Link& link, uint8_t* frame, size_t size) {
    int queued = 0;
    if (!frame || !size) {
        stravik_log("stravikwritedata Invalid param!\n");
    } else {
        for (int attempt = 0; attempt < 5 && !queued; ++attempt) {
            if (!link.in_service) {
                stravik_log("stravikwritedata video_lib already stop service!\n");
                break;
            }
            if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            queued = enqueue_copy(&link.data_q, frame, size, "stravikwritedata");
        }
        if (!queued && link.in_service) stravik_log("stravikwritedata data queue stayed full\n");
    }
    free(frame);
    return queued;
}

int stravikwriteextenddata(Link& link, const void* frame, size_t size) {
    if (!frame || !size) {
        stravik_log("stravikwriteextenddata Invalid param!\n");
        return 0;
    }
    if (!link.in_service) {
        stravik_log("stravikwriteextenddata video_conn not connect!\n");
        return 0;
    }
    return enqueue_copy(&link.cmd_q, frame, size, "stravikwriteextenddata");
}

int stravikreadrpcmd(Link& link, std::vector<uint8_t>* out, uint32_t id) {
    if (!out) {
        stravik_log("stravikreadrpcmd Invalid param..\n");
        return 0;
    }
    stravik_log("stravikreadrpcmd dest transId:%u\n", id);
    // The wait lasts as many 300 ms steps as fit the response time-out, and
    // is woken by the reader instead of polling.
    uint32_t tries = (link.rsp_timeout_us + 1) / 300000;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300) * tries;
    std::unique_lock<std::mutex> lock(link.rsp_mutex);
    while (tries) {
        for (auto it = link.responses.begin(); it != link.responses.end(); ++it) {
            if (it->id == id) {
                *out = std::move(it->frame);
                link.responses.erase(it);
                return 1;
            }
        }
        if (!link.in_service) break;
        if (link.rsp_cv.wait_until(lock, deadline) == std::cv_status::timeout) {
            // One last look: the response may have come with the deadline.
            for (auto it = link.responses.begin(); it != link.responses.end(); ++it) {
                if (it->id == id) {
                    *out = std::move(it->frame);
                    link.responses.erase(it);
                    return 1;
                }
            }
            break;
        }
    }
    stravik_log("stravikreadrpcmd timeout\n");
    return 0;
}

int stravikreadpicture(Link& link, stravik_frame* out) {
    if (!out) {
        stravik_log("stravikreadpicture Invalid param..\n");
        return 0;
    }
    message_queue_message* m = message_queue_pop(&link.picture_q);
    if (!m) return 0;
    MediaHeader h;
    std::vector<uint8_t> payload;
    bool ok = m->length >= kMediaHeaderSize &&
              read_media_header(static_cast<uint8_t*>(m->data), m->length, &h) &&
              media_payload(link, static_cast<uint8_t*>(m->data), m->length, h, &payload,
                            "stravikreadpicture");
    release(&link.picture_q, m);
    if (!ok) return 0;
    fill_header(out, h);
    if (!hand_over(out, payload)) {
        stravik_log("stravikreadpicture calloc data data failed mem size:%ld\n",
                    long(payload.size()));
        return 0;
    }
    return 1;
}

int stravikreadvideo(Link& link, stravik_frame* out) {
    if (!out) {
        stravik_log("stravikreadvideo Invalid param...\n");
        return 0;
    }
    return read_joined(link, &link.video_q, out, "stravikreadvideo");
}

int stravikreadaudio(Link& link, stravik_frame* out) {
    if (!out) {
        stravik_log("stravikreadaudio Invalid param...\n");
        return 0;
    }
    return read_joined(link, &link.audio_q, out, "stravikreadaudio");
}

void link_flush_queue(message_queue* queue) {
    while (message_queue_message* m = message_queue_pop(queue)) release(queue, m);
}

void link_restart_stream(Link& link, message_queue* queue) {
    // Counted before the flush: a frame the reader is still joining began before the command
    // and is dropped with its next fragment.
    if (queue == &link.video_q) ++link.video_join.restarts;
    if (queue == &link.audio_q) ++link.audio_join.restarts;
    link_flush_queue(queue);
}

}  // namespace strav
