-- World events.
OpenFlag = 1
