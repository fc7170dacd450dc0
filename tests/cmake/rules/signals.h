#pragma once
// A class for moc; the rules' project only configures, it never compiles this.
class Signals
{
    Q_OBJECT
};
