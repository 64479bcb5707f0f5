/* Which ordinal names which export of Nimbra. Programs that bind by ordinal
 * (the operator program uses 1, 2, 3, 4 and 6) look the name up here and
 * resolve it with dlsym(); the ordinals never change. */
#ifndef NIMBRA_ORDINALS_H
#define NIMBRA_ORDINALS_H

/* One row of the lookup table. The lookup goes by position and never reads ordinal, so the field
   serves readers and programs that walk the table themselves. */
typedef struct {
    int ordinal;
    const char* name;
} NimbraOrdinal;

/* Row n must stand at index n - 1, without gaps or duplicates. Add new exports at the end with the
   next number; inserting or removing a row would shift every later name under a wrong ordinal.
   Each name must match its declaration in nimbra.h exactly, since the compiler does not check
   these strings. */
static const NimbraOrdinal kNimbraOrdinals[] = {
    {1, "CKiroUserReg"},
    {2, "CKiroUserRegCheck"},
    {3, "CKiroUserForgetPwd"},
    {4, "CKiroUserForgetPwdCheck"},
    {5, "CKiroUserEdit"},
    {6, "CKiroLogIn"},
    {7, "CKiroLogOut"},
    {8, "CKiroDeviceProductInfo"},
    {9, "CKiroDeviceRecordList"},
    {10, "CKiroUserDevList"},
    {11, "CKiroUserDevAdd"},
    {12, "CKiroUserDevEdit"},
    {13, "CKiroUserDevDel"},
    {14, "CKiroUserDevShare"},
    {15, "CKiroUserDevShareList"},
    {16, "CKiroUserDevShareDel"},
    {17, "CKiroUserDevServicesGet"},
    {18, "CKiroUserDevServicesApply"},
    {19, "CKiroRecordSet"},
    {20, "CKiroRecordGet"},
    {21, "CKiroGetPushList"},
    {22, "CKiroPushSetRead"},
    {23, "CKiroUserSetLike"},
    {24, "CKiroUserGetLikeList"},
    {25, "CKiroUserSetLikeName"},
    {26, "CKiroUserSetSign"},
    {27, "CKiroUserSetPhoto"},
    {28, "CKiroUserInfo"},
    {29, "CKiroDeviceRomCheck"},
    {30, "CKiroDeviceRomConfirm"},
    {31, "CKiroDeviceCheckIsAdded"},
    {32, "CKiroServicetypeList"},
    {33, "CKiroIssueAdd"},
    {34, "CKiroIssueAddAtt"},
    {35, "CKiroIssueList"},
    {36, "CKiroIssueFbList"},
    {37, "CKiroIssueFbAdd"},
    {38, "CKiroIssueFbAddtt"},
    {39, "CKiroIssueSetStatusValue"},
    {40, "CKiroGetSysPushList"},
    {41, "CKiroSysPushSetRead"},
    {42, "CKiroFreeUserDevList"},
    {43, "CKiroFreeUserDevShareList"},
    {44, "CKiroFreeUserDevServicesGet"},
    {45, "CKiroFreeGetPushList"},
    {46, "CKiroFreeDeviceRomCheck"},
    {47, "CKiroFreeDeviceRecordList"},
    {48, "CKiroFreeDeviceCheckIsAdded"},
    {49, "CKiroFreeServicetypeList"},
    {50, "CKiroFreeIssueList"},
    {51, "CKiroFreeIssueFbList"},
    {52, "CKiroFreeGetSysPushList"},
    {53, "CKiroDeviceGetCloudRecordInfo"},
    {54, "CKiroFreeDeviceGetCloudRecordInfo"},
    {55, "CKiroDeviceCloudRecDetailInf"},
    {56, "CKiroSessionState"},
};

/* Follows the table by itself when a row is added. It works on the array only, not on a pointer to
   it, and has type size_t. */
#define NIMBRA_ORDINAL_COUNT (sizeof kNimbraOrdinals / sizeof kNimbraOrdinals[0])

/* The export name of an ordinal, or 0 when no export has it. */
static inline const char* nimbra_export_name(int ordinal) {
    /* Both bounds are tested before the table is indexed: 6 reads index 5 and gives CKiroLogIn,
       while 0 and 57 give a null pointer. The cast keeps the comparison signed. Check for null
       before passing the result to dlsym(). */
    return ordinal >= 1 && ordinal <= (int)NIMBRA_ORDINAL_COUNT ? kNimbraOrdinals[ordinal - 1].name
                                                                : 0;
}

#endif /* NIMBRA_ORDINALS_H */
