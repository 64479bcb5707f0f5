/* Nimbra: the cloud-account client library (C interface).
 *
 * Every export returns 0 on success, the service's own code unchanged, or one
 * of the negative codes below; KIRO_ERR_NOT_LOGGED_IN where the call needs a
 * session and none is kept. Lists come back through the caller's pointer and
 * go back through the CKiroFree* export of the same name; a call that fails
 * leaves the caller's pointer as it was.
 *
 * Settings (read at the first request of each request object):
 *   NIMBRA_SERVICE_URL  the service address, https only (default: the build's
 *                       NIMBRA_DEFAULT_URL)
 *   NIMBRA_CA_FILE      PEM file of the issuers to trust instead of the
 *                       system's store; the certificate chain and the host
 *                       name are verified in every case
 *   NIMBRA_TIMEOUT_MS   time limit of one exchange (default 30000)
 *
 * Exports may be called from any thread; each blocks until its exchange ends.
 * The table of ordinals is in nimbra_ordinals.h. */
#ifndef NIMBRA_H
#define NIMBRA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Keeps a function in the dynamic symbol table even when the library is built with hidden
   visibility; dlsym() finds exports by name only there. A new export declared without it would be
   missing from such a build. */
#define NIMBRA_API __attribute__((visibility("default")))

/* Compare results with 0 rather than testing for a negative value: KIRO_ERR_NOT_LOGGED_IN is 8000,
   so a check for less than 0 would take a missing session for success. */
enum {
    KIRO_OK = 0,
    KIRO_ERR_FAILED = -1,          /* transport failure, bad arguments, an unusable answer */
    KIRO_ERR_CERT_HOST = -10,      /* the service's certificate is not for its host */
    KIRO_ERR_CERT_EXPIRED = -11,   /* the service's certificate is outside its dates */
    KIRO_ERR_CERT_UNTRUSTED = -12, /* the certificate chain ends at no trusted issuer */
    KIRO_ERR_NOT_LOGGED_IN = 8000,
};

#define KIRO_USER_ID_SIZE 64

/* The caller provides this struct and the call fills it in place, so it has no free export. Its
   layout is part of the binary interface: 48 + 48 + 128 + 256 = 480 bytes. If a field grew, the
   library would write past the struct of a program built with the older header. */
typedef struct {
    char like_name[48];
    char user_name[48];
    char sign_text[128];
    char photo_url[256];
} KiroUserInfo;

typedef struct {
    char device_id[64];
    char like_name[48];
    char sn[48];
    char location[48];
    /* Room for the longest dotted IPv4 text, 15 characters, and its terminator; a full-length IPv6
       text does not fit. */
    char ipaddr[16];
    char owner_name[128];
    char owner_like_name[48];
    int32_t channel_num;
    int32_t share_type;
    int32_t device_type;
    int32_t online;
    int32_t get_type;
    int32_t is_like;
} KiroUserDev;

/* The element array has no length in its type, so sizeof covers the two counters only and
   assigning the struct copies no items. The block needs 8 + 424 * n bytes, for example 8488 for 20
   devices. The other list types follow the same pattern. */
typedef struct {
    int32_t total;
    int32_t count;
    KiroUserDev items[];
} KiroUserDevList;

typedef struct {
    int32_t count;
    char device_id[64];
    /* Rows of 48 bytes directly behind the 68-byte head: three users need 68 + 3 * 48 = 212 bytes. */
    char share_users[][48];
} KiroDevShareList;

typedef struct {
    char device_id[64];
    int32_t service_type;
    char service_arg[1024];
    int32_t service_value;
    double expire_time;
} KiroDevService;

/* The items contain a double, so where that is aligned to 8 bytes they start at offset 8, not 4.
   Use offsetof or sizeof for the head rather than adding up the fields. */
typedef struct {
    int32_t count;
    KiroDevService items[];
} KiroDevServiceList;

typedef struct {
    char device_id[64];
    int32_t is_added;
    char owner_name[128];
    char owner_like_name[48];
    int32_t online;
} KiroDevCheck;

/* Here the items hold only texts and 32-bit integers, so they start right after count, at offset
   4. */
typedef struct {
    int32_t count;
    KiroDevCheck items[];
} KiroDevCheckList;

typedef struct {
    char device_id[64];
    char photo_path[256];
    char product_code[512];
    char fac_name[256];
    char fac_phone[32];
    char fac_website[256];
    char fac_mallsite[256];
    char fac_logopath[256];
} KiroDevProductInfo;

/* Filled in the caller's memory like KiroUserInfo. It carries secret_id and secret_key, so keep
   its content out of log lines, as log.h requires for passwords and session keys. */
typedef struct {
    int32_t save_site;
    int32_t pos_offset;
    int32_t video_type;
    int32_t audio_type;
    int32_t spare;
    char secret_id[64];
    char secret_key[64];
    char bucket[16];
    char save_path[256];
} KiroCloudRecInfo;

/* With 8-byte alignment of double, four padding bytes follow chan_no and start_time sits at offset
   72. Programs that describe this struct in another language must reproduce that gap. */
typedef struct {
    char device_id[64];
    int32_t chan_no;
    double start_time;
    int32_t time_len;
    int32_t record_type;
} KiroCloudRec;

typedef struct {
    int32_t total;
    int32_t count;
    KiroCloudRec items[];
} KiroCloudRecList;

/* Passed by const pointer, so the call takes its input here and returns its results through the
   separate list argument. Zero the struct before setting fields, as the fuzzer does, so that no
   text or number is left indeterminate. */
typedef struct {
    char device_id[64];
    int32_t chan_no;
    int32_t limit;
    int32_t paging;
} KiroRecordQuery;

typedef struct {
    char device_id[64];
    int32_t chan_no;
    double start_time;
    int32_t time_len;
    int32_t save_site;
    char save_path[256];
    int32_t record_type;
    int32_t record_size;
} KiroRecordItem;

typedef struct {
    int32_t total;
    int32_t count;
    KiroRecordItem items[];
} KiroRecordList;

/* The first double follows a single 32-bit integer, so with 8-byte alignment create_time is at
   offset 8 and bytes 4 to 7 are padding. */
typedef struct {
    int32_t msg_id;
    double create_time;
    double start_time;
    int32_t time_len;
    int32_t save_site;
    int32_t record_flag;
    int32_t att_flag;
    int32_t is_read;
    int32_t msg_type;
    char device_id[64];
    char msg_title[128];
    char msg_body[256];
    char att_path[256];
    char att_type[64];
    char save_path[256];
} KiroPushMsg;

typedef struct {
    int32_t total;
    int32_t count;
    KiroPushMsg items[];
} KiroPushList;

typedef struct {
    int32_t id;
    char device_id[64];
    char like_name[48];
    /* Wider than the 48 bytes of user_name in KiroUserInfo. Bound a copy between the two by the
       destination's size, not the source's. */
    char user_name[128];
    int32_t msg_type;
    double create_time;
    int32_t is_read;
} KiroSysPushMsg;

typedef struct {
    int32_t total;
    int32_t count;
    KiroSysPushMsg items[];
} KiroSysPushList;

typedef struct {
    char device_id[64];
    char rom_ver[256];
    double create_time;
    int32_t rom_status;
    char change_log[260];
} KiroRomInfo;

typedef struct {
    int32_t total;
    int32_t count;
    KiroRomInfo items[];
} KiroRomList;

typedef struct {
    int32_t type_id;
    char type_desc[256];
} KiroServiceType;

typedef struct {
    int32_t count;
    KiroServiceType items[];
} KiroServiceTypeList;

/* A new support issue. device_ids points to device_count texts. */
typedef struct {
    int32_t servicetype_id;
    char name[128];
    char mail_addr[256];
    char phone[16];
    /* Borrowed, unlike the texts held inside the struct: copying a KiroIssue copies this pointer
       alone. The array and its texts must stay valid until CKiroIssueAdd returns. */
    const char* const* device_ids;
    int32_t device_count;
    char content[1024];
    int32_t app_type; /* not sent: the service is always told 1 */
    char app_imei[256];
    char app_info[256];
    char app_netinfo[64];
    char other_info[1024];
} KiroIssue;

typedef struct {
    char file_name[256];
    char file_id[64];
    char file_url[256];
} KiroAttachment;

/* These limits fix array sizes inside KiroIssueItem and KiroFeedbackItem, so changing one alters
   the item size and breaks programs already built against the header. */
#define KIRO_MAX_ATTACHMENTS 20
#define KIRO_MAX_ISSUE_DEVICES 20

/* Devices and attachments are embedded at full capacity, so the item holds no pointers and goes
   away with its list. The price is size: about 15.9 KB per issue, of which the 20 attachments take
   20 * 576 = 11520 bytes, however few are used. */
typedef struct {
    int32_t issue_id;
    int32_t servicetype_id;
    char name[128];
    char mail_addr[256];
    char phone[16];
    char content[1024];
    int32_t app_type;
    char app_imei[256];
    char app_info[256];
    char app_netinfo[64];
    char other_info[1024];
    double create_time;
    int32_t status;
    int32_t device_count;
    /* Tells how many entries of the fixed attachments array are in use; read no further than this. */
    int32_t attachment_count;
    char device_ids[KIRO_MAX_ISSUE_DEVICES][64];
    KiroAttachment attachments[KIRO_MAX_ATTACHMENTS];
} KiroIssueItem;

typedef struct {
    int32_t total;
    int32_t count;
    KiroIssueItem items[];
} KiroIssueList;

/* Carries its own attachment array, so an item takes about 12.6 KB. Walk the list through pointers
   instead of copying items onto a small stack. */
typedef struct {
    int32_t issue_id;
    int32_t fb_id;
    int32_t record_type;
    char body[1024];
    double create_time;
    int32_t is_read;
    int32_t attachment_count;
    KiroAttachment attachments[KIRO_MAX_ATTACHMENTS];
} KiroFeedbackItem;

typedef struct {
    int32_t count;
    KiroFeedbackItem items[];
} KiroFeedbackList;

NIMBRA_API int32_t CKiroUserReg(const char* user_name, const char* password, const char* user_type,
                                const char* core_code);
NIMBRA_API int32_t CKiroUserRegCheck(const char* user_name, const char* active_code);
NIMBRA_API int32_t CKiroUserForgetPwd(const char* user_name);
NIMBRA_API int32_t CKiroUserForgetPwdCheck(const char* user_name, const char* check_code,
                                           const char* new_password);
NIMBRA_API int32_t CKiroUserEdit(int32_t unused, const char* new_password);
/* The array bound in the parameter is only documentation, since C passes a plain pointer. The
   caller must really provide KIRO_USER_ID_SIZE bytes; a shorter buffer goes unnoticed by the
   callee. */
NIMBRA_API int32_t CKiroLogIn(const char* user_name, const char* password,
                              char user_id[KIRO_USER_ID_SIZE]);
NIMBRA_API int32_t CKiroLogOut(void);
NIMBRA_API int32_t CKiroDeviceProductInfo(const char* device_id, KiroDevProductInfo* info);
/* Set the caller's pointer to null beforehand: a failed call does not touch it, and null then
   tells that there is nothing to free. */
NIMBRA_API int32_t CKiroDeviceRecordList(const KiroRecordQuery* query, KiroRecordList** list);
NIMBRA_API int32_t CKiroUserDevList(const char* get_type, int32_t page, int32_t page_size,
                                    KiroUserDevList** list);
NIMBRA_API int32_t CKiroUserDevAdd(const char* device_id, const char* name);
NIMBRA_API int32_t CKiroUserDevEdit(const char* device_id, const char* name);
NIMBRA_API int32_t CKiroUserDevDel(const char* device_id);
NIMBRA_API int32_t CKiroUserDevShare(const char* device_id, const char* user_name,
                                     const char* action);
NIMBRA_API int32_t CKiroUserDevShareList(const char* device_id, KiroDevShareList** list);
NIMBRA_API int32_t CKiroUserDevShareDel(const char* device_id);
NIMBRA_API int32_t CKiroUserDevServicesGet(const char* device_id, KiroDevServiceList** list);
NIMBRA_API int32_t CKiroUserDevServicesApply(const char* device_id, const char* service_type,
                                             const char* service_value);
NIMBRA_API int32_t CKiroRecordSet(const char* device_id, const int32_t* days);
/* Writes through days, whereas CKiroRecordSet above only reads through its const pointer. */
NIMBRA_API int32_t CKiroRecordGet(const char* device_id, int32_t* days);
NIMBRA_API int32_t CKiroGetPushList(const char* device_id, int32_t page, int32_t page_size,
                                    KiroPushList** list);
NIMBRA_API int32_t CKiroPushSetRead(int32_t msg_id);
NIMBRA_API int32_t CKiroUserSetLike(const char* device_id, const char* active);
NIMBRA_API int32_t CKiroUserGetLikeList(void);
NIMBRA_API int32_t CKiroUserSetLikeName(const char* like_name);
NIMBRA_API int32_t CKiroUserSetSign(const char* sign_text);
NIMBRA_API int32_t CKiroUserSetPhoto(const char* photo);
NIMBRA_API int32_t CKiroUserInfo(const char* user_name, KiroUserInfo* info);
NIMBRA_API int32_t CKiroDeviceRomCheck(const char* device_id, KiroRomList** list);
NIMBRA_API int32_t CKiroDeviceRomConfirm(const char* device_id, const char* confirm);
/* The array must hold at least count pointers, because nothing else tells the callee where it
   ends. */
NIMBRA_API int32_t CKiroDeviceCheckIsAdded(const char* const* device_ids, int32_t count,
                                           KiroDevCheckList** list);
NIMBRA_API int32_t CKiroServicetypeList(KiroServiceTypeList** list);
/* The issue travels by value, roughly 3 KB on the stack, so a binding from another language must
   pass the struct itself and not its address. */
NIMBRA_API int32_t CKiroIssueAdd(KiroIssue issue, int32_t* issue_id);
/* No length accompanies file_body, so it has to be a zero-terminated text; raw file bytes would
   end at their first zero. */
NIMBRA_API int32_t CKiroIssueAddAtt(int32_t issue_id, const char* file_name, const char* file_body,
                                    const char* file_md5);
NIMBRA_API int32_t CKiroIssueList(const char* name, int32_t page, int32_t page_size,
                                  KiroIssueList** list);
NIMBRA_API int32_t CKiroIssueFbList(const char* name, int32_t issue_id, KiroFeedbackList** list);
NIMBRA_API int32_t CKiroIssueFbAdd(int32_t issue_id, const char* body, int32_t* fb_id);
/* Keep the spelling of this name: it is the exported symbol, and the ordinal table lists it letter
   for letter for dlsym(). */
NIMBRA_API int32_t CKiroIssueFbAddtt(int32_t fb_id, const char* file_name, const char* file_body,
                                     const char* file_md5);
NIMBRA_API int32_t CKiroIssueSetStatusValue(int32_t issue_id, int32_t value);
NIMBRA_API int32_t CKiroGetSysPushList(const char* device_id, int32_t page, int32_t page_size,
                                       KiroSysPushList** list);
NIMBRA_API int32_t CKiroSysPushSetRead(int32_t id);
/* Each list type has its own free export, which takes the address of the caller's pointer, just as
   the call that delivered the list did. */
NIMBRA_API int32_t CKiroFreeUserDevList(KiroUserDevList** list);
NIMBRA_API int32_t CKiroFreeUserDevShareList(KiroDevShareList** list);
NIMBRA_API int32_t CKiroFreeUserDevServicesGet(KiroDevServiceList** list);
NIMBRA_API int32_t CKiroFreeGetPushList(KiroPushList** list);
NIMBRA_API int32_t CKiroFreeDeviceRomCheck(KiroRomList** list);
NIMBRA_API int32_t CKiroFreeDeviceRecordList(KiroRecordList** list);
NIMBRA_API int32_t CKiroFreeDeviceCheckIsAdded(KiroDevCheckList** list);
NIMBRA_API int32_t CKiroFreeServicetypeList(KiroServiceTypeList** list);
NIMBRA_API int32_t CKiroFreeIssueList(KiroIssueList** list);
NIMBRA_API int32_t CKiroFreeIssueFbList(KiroFeedbackList** list);
NIMBRA_API int32_t CKiroFreeGetSysPushList(KiroSysPushList** list);
NIMBRA_API int32_t CKiroDeviceGetCloudRecordInfo(const char* device_id, int32_t chan_no,
                                                 double day_time, int32_t page, int32_t page_size,
                                                 KiroCloudRecList** list);
NIMBRA_API int32_t CKiroFreeDeviceGetCloudRecordInfo(KiroCloudRecList** list);
NIMBRA_API int32_t CKiroDeviceCloudRecDetailInf(const char* device_id, int32_t chan_no,
                                                double cur_time, KiroCloudRecInfo* info);
/* In the facade this state is 0 after a log-in, 2 after the heartbeat was stopped, or the code of
   the heartbeat that failed. It also starts at 0, so 0 alone does not prove that anyone has logged
   in. */
NIMBRA_API int32_t CKiroSessionState(void);

#ifdef __cplusplus
}
#endif

#endif /* NIMBRA_H */
