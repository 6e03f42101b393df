-- Teachers and students: levels, shares of the awards, reminders and bars.
OpenFlag = 1
MinStduentReqLev = 5
MaxStduentReqLev = 20
MinTeacherLev = 30
MaxUngraduateStduentCnt = 5
TeacherAwardExpRate = 0.02
TeacherAwardNimbusRate = 0.02
StudentAwardExpRate = 0.05
StudentAwardNimbusRate = 0.05
GraduateLev = 30
AlertReportTimeInterval = 604800
SchoolExpPunishRate = 0.05
UserForbidTimeDuration = 86400
-- By NPC type: the credit it hands out and how much one teacher point buys.
TeacherPointToCredit = {
    [1] = { CreditId = 1, PerTeacherPointToCredit = 10 },
    [2] = { CreditId = 2, PerTeacherPointToCredit = 5 },
}
