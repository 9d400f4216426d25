// A subclass: its objects are not measurements of the file.
package roomeqwizard;

public class MeasDataExt extends MeasData {
  private static final long serialVersionUID = 1L;
  public int channel;
}
