#include "INotificationPresenter.h"
