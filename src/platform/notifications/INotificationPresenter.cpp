#include "platform/notifications/INotificationPresenter.h"
