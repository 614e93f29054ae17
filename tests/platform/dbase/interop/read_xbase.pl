#!/usr/bin/perl
# Prints a table as Perl's XBase module reads it, as JSON on standard output:
#   read_xbase.pl TABLE
# {"version": ..., "fields": [...], "records": [{"deleted": 0|1, "values": {NAME: hex|null}}]}
# Values are the bytes XBase returns (character fields without their trailing blanks, memo
# and binary fields whole), in hexadecimal; record order is the table's.
use strict;
use warnings;
use XBase;
use JSON::PP;

my $table = XBase->new(name => $ARGV[0]) or die "XBase cannot open $ARGV[0]: " . XBase->errstr;
my @names = $table->field_names;
my @records;
for my $i (0 .. $table->last_record) {
    my @list = $table->get_record($i) or die "get_record $i: " . $table->errstr;
    my $hash = $table->get_record_as_hash($i) or die "get_record_as_hash $i: " . $table->errstr;
    die "get_record and get_record_as_hash disagree on the deletion flag of $i\n"
        if ($list[0] ? 1 : 0) != ($hash->{'_DELETED'} ? 1 : 0);
    my %values;
    for my $n (0 .. $#names) {
        my $v = $hash->{$names[$n]};
        my $w = $list[$n + 1];
        die "get_record and get_record_as_hash disagree on $names[$n] of $i\n"
            if (defined $v) != (defined $w) or (defined $v and $v ne $w);
        $values{$names[$n]} = defined $v ? unpack('H*', $v) : undef;
    }
    push @records, { deleted => ($hash->{'_DELETED'} ? 1 : 0), values => \%values };
}
print JSON::PP->new->canonical->encode({
    version => $table->version,
    fields  => \@names,
    records => \@records,
});
