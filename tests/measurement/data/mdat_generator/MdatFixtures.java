// Writes the measurement-file fixtures of the measurement tests with the
// JDK's own ObjectOutputStream. Run from this folder:
//   javac -d /tmp/mdatgen $(find . -name '*.java') && java -cp /tmp/mdatgen MdatFixtures ..
// The files go to the folder given (tests/measurement/data).
import java.io.ByteArrayOutputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.ObjectOutputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import roomeqwizard.MeasData;
import roomeqwizard.MeasDataExt;
import roomeqwizard.MeasDatB;
import roomeqwizard.MeasDatC;

public class MdatFixtures {
  static final String HEADER = "REW Measurement Data File V2";

  enum Weighting { NONE, A_WEIGHTED, C_WEIGHTED }

  interface Writer {
    void write(ObjectOutputStream out) throws IOException;
  }

  static byte[] stream(Writer writer) throws IOException {
    ByteArrayOutputStream bytes = new ByteArrayOutputStream();
    try (ObjectOutputStream out = new ObjectOutputStream(bytes)) {
      writer.write(out);
    }
    return bytes.toByteArray();
  }

  // Renames a stand-in class to MeasData in place (names of equal length).
  static byte[] rename(byte[] data, String from) {
    byte[] a = from.getBytes(StandardCharsets.US_ASCII);
    byte[] b = "roomeqwizard.MeasData".getBytes(StandardCharsets.US_ASCII);
    for (int i = 0; i + a.length <= data.length; ++i) {
      boolean match = true;
      for (int j = 0; j < a.length && match; ++j) match = data[i + j] == a[j];
      if (match) System.arraycopy(b, 0, data, i, b.length);
    }
    return data;
  }

  static void save(String folder, String name, byte[] data) throws IOException {
    try (FileOutputStream file = new FileOutputStream(folder + "/" + name)) {
      file.write(data);
    }
  }

  static MeasData logMeasurement(String name, float[] values, float start, float end) {
    MeasData m = new MeasData();
    m.dataLength = values.length;
    m.startFreq = start;
    m.endFreq = end;
    m.freqStep = 0.0;
    m.isLogSpaced = true;
    m.sampleRate = 48000;
    m.sourceFileDate = 1700000000000L;
    m.shortDesc = name;
    m.splValues = values;
    return m;
  }

  // A driver-seat response: cabin gain, a few modes, a treble roll-off.
  static float[] cabin(int n, double start, double end, double offset) {
    float[] v = new float[n];
    for (int i = 0; i < n; ++i) {
      double f = start * Math.pow(end / start, (double) i / (n - 1));
      double level = 78.0 + offset + 10.0 / (1.0 + Math.pow(f / 70.0, 2.0));
      level -= 6.0 / (1.0 + Math.pow(12000.0 / f, 4.0));
      level += 6.0 / (1.0 + Math.pow(Math.log(f / 96.0) / Math.log(2.0) * 6.0, 2.0));
      level -= 7.0 / (1.0 + Math.pow(Math.log(f / 640.0) / Math.log(2.0) * 5.0, 2.0));
      v[i] = (float) level;
    }
    return v;
  }

  public static void main(String[] args) throws IOException {
    String folder = args.length > 0 ? args[0] : ".";

    // One measurement of three points.
    save(folder, "front.mdat", stream(out -> {
      out.writeObject(HEADER);
      MeasData m = logMeasurement("Front", new float[] {80.0f, 81.0f, 79.0f}, 20.0f, 20000.0f);
      out.writeObject(m);
    }));

    // A file as saved with notes and two measurements in a list: the first
    // log-spaced with SPL values, the second linear with raw values only and
    // no name.
    save(folder, "cabin_two.mdat", stream(out -> {
      out.writeObject(HEADER);
      out.writeObject("Notes: driver seat, doors closed");
      out.writeObject("<html><body>Left front at the driver's ear</body></html>");
      out.writeObject("<html><body>Right front</body></html>");
      ArrayList<MeasData> list = new ArrayList<>();
      list.add(logMeasurement("Left front", cabin(1024, 20.0, 20000.0, 0.0), 20.0f, 20000.0f));
      MeasData linear = new MeasData();
      linear.dataLength = 512;
      linear.startFreq = 0.0 + 46.875;
      linear.endFreq = 46.875 * 512;
      linear.freqStep = 46.875;
      linear.isLogSpaced = false;
      linear.sampleRate = 48000;
      linear.sourceFileDate = 1700000123456L;
      linear.splValues = new float[0];
      linear.rawValues = cabin(512, 46.875, 46.875 * 512, -3.0);
      list.add(linear);
      out.writeObject(list);
    }));

    // A long measurement for the reading benchmark.
    save(folder, "large_65536.mdat", stream(out -> {
      out.writeObject(HEADER);
      out.writeObject(logMeasurement("Sweep 65536", cabin(65536, 2.0, 24000.0, 0.0), 2.0f, 24000.0f));
    }));

    // Only an object of a subclass.
    save(folder, "subclass.mdat", stream(out -> {
      out.writeObject(HEADER);
      MeasDataExt m = new MeasDataExt();
      m.dataLength = 2;
      m.startFreq = 20.0;
      m.endFreq = 200.0;
      m.isLogSpaced = true;
      m.splValues = new float[] {70.0f, 71.0f};
      out.writeObject(m);
    }));

    // Boxed frequency fields.
    save(folder, "boxed.mdat", rename(stream(out -> {
      out.writeObject(HEADER);
      MeasDatB m = new MeasDatB();
      m.dataLength = 3;
      m.startFreq = 100.0;
      m.endFreq = 400.0;
      m.freqStep = 0.0;
      m.isLogSpaced = Boolean.TRUE;
      m.sampleRate = 44100;
      m.shortDesc = "Boxed";
      m.splValues = new float[] {70.0f, 72.0f, 74.0f};
      out.writeObject(m);
    }), "roomeqwizard.MeasDatB"));

    // Custom data after the fields: block data and a null before the end.
    save(folder, "custom_data.mdat", rename(stream(out -> {
      out.writeObject(HEADER);
      MeasDatC m = new MeasDatC();
      m.dataLength = 2;
      m.startFreq = 50.0;
      m.endFreq = 60.0;
      m.freqStep = 10.0;
      m.shortDesc = "Custom";
      m.splValues = new float[] {66.0f, 67.0f};
      out.writeObject(m);
    }), "roomeqwizard.MeasDatC"));

    // Enum constants, a class, a long string, other arrays, a list that
    // holds itself, and a stream reset before the measurement.
    save(folder, "assorted.mdat", stream(out -> {
      out.writeObject(HEADER);
      out.writeObject(Weighting.C_WEIGHTED);
      out.writeObject(Weighting.C_WEIGHTED);
      out.writeObject(MeasData.class);
      out.writeObject("x".repeat(70000));
      out.writeObject(new double[] {1.5, 2.5});
      out.writeObject(new int[] {-1, 2});
      out.writeObject(new long[] {1L << 40});
      out.writeObject(new short[] {-3});
      out.writeObject(new char[] {'z'});
      out.writeObject(new byte[] {1, 2, 3});
      out.writeObject(new boolean[] {true});
      out.writeObject(new Object[] {null, "item", Integer.valueOf(5)});
      ArrayList<Object> self = new ArrayList<>();
      self.add(self);
      out.writeObject(self);
      out.reset();
      out.writeObject("after reset");
      out.writeObject("after reset");  // a reference to the new first handle
      out.writeObject(logMeasurement("Assorted", new float[] {60.0f, 61.0f}, 100.0f, 1000.0f));
    }));

    // The second of two measurements is broken (start above end).
    save(folder, "second_invalid.mdat", stream(out -> {
      out.writeObject(HEADER);
      out.writeObject(logMeasurement("Good", new float[] {70.0f, 71.0f}, 20.0f, 200.0f));
      out.writeObject(logMeasurement("Bad", new float[] {70.0f, 71.0f}, 300.0f, 200.0f));
    }));

    // Two measurements without names.
    save(folder, "unnamed.mdat", stream(out -> {
      out.writeObject(HEADER);
      out.writeObject(logMeasurement(null, new float[] {70.0f, 71.0f}, 20.0f, 200.0f));
      out.writeObject(logMeasurement(null, new float[] {72.0f, 73.0f}, 20.0f, 200.0f));
    }));

    // Eight seats of one car, for the automatic EQ window: log-spaced
    // cabin responses at 48 kHz, a level apart.
    save(folder, "cabin_eight.mdat", stream(out -> {
      out.writeObject(HEADER);
      ArrayList<MeasData> list = new ArrayList<>();
      for (int i = 0; i < 8; ++i) {
        MeasData m = logMeasurement("Seat " + (i + 1), cabin(512, 20.0, 20000.0, i - 4.0), 20.0f, 20000.0f);
        m.sourceFileDate = 1700000000000L + 60000L * i;
        list.add(m);
      }
      out.writeObject(list);
    }));

    // One cabin measured at 40 kHz: the fitted range would reach half the
    // sample rate.
    save(folder, "low_rate.mdat", stream(out -> {
      out.writeObject(HEADER);
      MeasData m = logMeasurement("Low rate", cabin(512, 20.0, 20000.0, 0.0), 20.0f, 20000.0f);
      m.sampleRate = 40000;
      out.writeObject(m);
    }));

    // Sixty-four short measurements, for the mapping list benchmark.
    save(folder, "many_64.mdat", stream(out -> {
      out.writeObject(HEADER);
      ArrayList<MeasData> list = new ArrayList<>();
      for (int i = 0; i < 64; ++i) {
        list.add(logMeasurement("Take " + (i + 1), cabin(64, 20.0, 20000.0, i * 0.1), 20.0f, 20000.0f));
      }
      out.writeObject(list);
    }));

    // Two cabins, the second measured at 40 kHz: one record the fitter
    // cannot use.
    save(folder, "mixed_rate.mdat", stream(out -> {
      out.writeObject(HEADER);
      ArrayList<MeasData> list = new ArrayList<>();
      list.add(logMeasurement("Good", cabin(512, 20.0, 20000.0, 0.0), 20.0f, 20000.0f));
      MeasData m = logMeasurement("Low rate", cabin(512, 20.0, 20000.0, 1.0), 20.0f, 20000.0f);
      m.sampleRate = 40000;
      list.add(m);
      out.writeObject(list);
    }));
  }
}
